/*
 * Defines the virtual destructor that lets observers be deleted through their base.
 */
#include "protocol/MessageObserver.h"

namespace kelvara {

MessageObserver::~MessageObserver() = default;

}  // namespace kelvara
