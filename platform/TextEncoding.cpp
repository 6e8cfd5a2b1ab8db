#include "platform/TextEncoding.h"

#include "platform/NarrowText.h"

namespace kelvara {

bool EncodeText(const QString& text, TextEncoding encoding, std::string& bytes,
                std::string* offending) {
    if (encoding == TextEncoding::Cp1251) return ToNarrow(text, bytes, offending);
    const QByteArray utf8 = text.toUtf8();
    bytes.assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    return true;
}

}  // namespace kelvara
