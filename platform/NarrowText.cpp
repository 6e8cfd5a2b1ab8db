#include "platform/NarrowText.h"

#include <QList>
#include <cstdio>
#include <utility>

#include "protocol/Cp1251.h"

namespace kelvara {

QString FromNarrow(std::string_view narrow) {
    // Every Windows-1251 character is in the Basic Multilingual Plane: one UTF-16 unit.
    QString text(static_cast<qsizetype>(narrow.size()), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (const char c : narrow) {
        *out++ = static_cast<char16_t>(Cp1251ToCodePoint(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string CodePointName(char32_t codePoint) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(codePoint));
    return name;
}

bool ToNarrow(const QString& text, std::string& narrow, std::string* offending) {
    std::string converted;
    converted.reserve(static_cast<std::size_t>(text.size()));
    // toUcs4 turns a lone surrogate into U+FFFD, which has no Windows-1251 form either.
    for (const uint codePoint : text.toUcs4()) {
        const int byte = Cp1251FromCodePoint(codePoint);
        if (byte < 0) {
            if (offending != nullptr) *offending = CodePointName(codePoint);
            return false;
        }
        converted += static_cast<char>(byte);
    }
    narrow = std::move(converted);
    return true;
}

}  // namespace kelvara
