/*
 * Checks conversion between UTF-8 and CP1251. The plain form puts '?' for what it cannot convert,
 * while the exact form returns false and leaves its output as it was.
 */
#include <gtest/gtest.h>

#include <string>

#include "protocol/Cp1251.h"

namespace kelvara {
namespace {

TEST(Cp1251, ConvertsBothWaysAndMarksWhatHasNoForm) {
    EXPECT_EQ(Utf8ToCp1251("Олимпиада началась"),
              "\xCE\xEB\xE8\xEC\xEF\xE8\xE0\xE4\xE0 \xED\xE0\xF7\xE0\xEB\xE0\xF1\xFC");
    EXPECT_EQ(Utf8ToCp1251("Ёё№€"), "\xA8\xB8\xB9\x88");
    // One mark for each character or stray byte, not for each byte: the first character takes
    // three bytes in UTF-8.
    EXPECT_EQ(Utf8ToCp1251("日\xFF"), "??");
    // Every byte comes back as itself, the unassigned 0x98 too (as U+0098).
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    std::string back;
    EXPECT_TRUE(Utf8ToCp1251Exact(Cp1251ToUtf8(all), back));
    EXPECT_EQ(back, all);
    EXPECT_EQ(Cp1251ToUtf8("\x98"), "\xC2\x98");
}

TEST(Cp1251, ExactConversionRefusesWhatWouldBeMangled) {
    std::string out = "before";
    // A question mark of the input's own is no failure, so the exact form cannot be judged by
    // looking for '?' in the result.
    EXPECT_TRUE(Utf8ToCp1251Exact("Ёж-42 ?", out));
    EXPECT_EQ(out, "\xA8\xE6-42 ?");
    EXPECT_TRUE(Utf8ToCp1251Exact("", out));
    EXPECT_EQ(out, "");
    // Two letters CP1251 lacks, a three-byte character, a byte that is never valid UTF-8, and a
    // sequence cut off after its lead byte.
    for (const char* refused : {"gr\xC3\xBC\xC3\x9F", "\xE6\x97\xA5", "a\xFF", "\xD0"}) {
        out = "kept";
        EXPECT_FALSE(Utf8ToCp1251Exact(refused, out)) << refused;
        EXPECT_EQ(out, "kept");
    }
}

}  // namespace
}  // namespace kelvara
