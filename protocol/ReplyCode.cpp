/*
 * Turns a reply code into the decimal text of its number.
 */
#include "protocol/ReplyCode.h"

namespace kelvara {

std::string CodeText(ReplyCode code) {
    return std::to_string(static_cast<unsigned>(code));
}

}  // namespace kelvara
