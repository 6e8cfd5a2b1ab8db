#include "platform/NarrowText.h"

#include <QByteArray>
#include <QList>
#include <cstdio>
#include <utility>

#include "res/Cp1251.h"

namespace kelvara {

QString FromNarrow(std::string_view narrow) {
    const std::string utf8 = Cp1251ToUtf8(narrow);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string CodePointName(char32_t codePoint) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(codePoint));
    return name;
}

bool ToNarrow(const QString& text, std::string& narrow, std::string* offending) {
    std::string converted;
    // toUcs4 turns a lone surrogate into U+FFFD, which has no Windows-1251 form either.
    for (const uint codePoint : text.toUcs4()) {
        const char32_t character = codePoint;
        const QByteArray utf8 = QString::fromUcs4(&character, 1).toUtf8();
        std::string byte;
        if (!Utf8ToCp1251Exact(
                std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), byte)) {
            if (offending != nullptr) *offending = CodePointName(codePoint);
            return false;
        }
        converted += byte;
    }
    narrow = std::move(converted);
    return true;
}

}  // namespace kelvara
