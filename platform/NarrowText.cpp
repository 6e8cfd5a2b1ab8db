#include "platform/NarrowText.h"

#include <QByteArray>
#include <QList>
#include <cstdio>

#include "res/Cp1251.h"

namespace kelvara {

QString FromNarrow(std::string_view narrow) {
    const std::string utf8 = Cp1251ToUtf8(narrow);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

bool ToNarrow(const QString& text, std::string& narrow, std::string* offending) {
    const QByteArray utf8 = text.toUtf8();
    // A lone surrogate would come out of toUtf8 as "?"; it has no form anywhere.
    if (text.isValidUtf16() &&
        Utf8ToCp1251Exact(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())),
                          narrow)) {
        return true;
    }
    if (offending != nullptr) {
        std::string unused;
        for (const uint codePoint : text.toUcs4()) {
            const char32_t character = codePoint;
            const QByteArray one = QString::fromUcs4(&character, 1).toUtf8();
            if (!Utf8ToCp1251Exact(
                    std::string_view(one.constData(), static_cast<std::size_t>(one.size())),
                    unused)) {
                char name[16];
                std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(codePoint));
                *offending = name;
                break;
            }
        }
    }
    return false;
}

}  // namespace kelvara
