/*
 * Checks the Base64 encoder and decoder against fixed vectors, round trips and input that breaks
 * off. Encode and Decode fill their output buffer with '#' first, so that a write just past the
 * expected end shows as a changed byte.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/Base64.h"

namespace kelvara {
namespace {

std::string Encode(const std::string& in) {
    // For four bytes of input the size is 4 * 2 + 1 = 9: eight characters and the final NUL, which
    // the returned count includes. The other 8 bytes are spare.
    std::vector<char> out(4 * ((in.size() + 2) / 3) + 1 + 8, '#');
    const int n = Base64Encode(out.data(), in.data(), static_cast<std::int32_t>(in.size()));
    EXPECT_EQ(static_cast<std::size_t>(n), 4 * ((in.size() + 2) / 3) + 1);
    EXPECT_EQ(out[static_cast<std::size_t>(n) - 1], '\0');
    EXPECT_EQ(out[static_cast<std::size_t>(n)], '#') << "wrote past the documented size";
    return std::string(out.data());
}

std::string Decode(const std::string& text) {
    std::vector<char> out(3 * ((text.size() + 3) / 4) + 8, '#');
    const int n = Base64Decode(out.data(), text.c_str());
    EXPECT_EQ(out[static_cast<std::size_t>(n)], '#') << "wrote past the decoded bytes";
    return std::string(out.data(), static_cast<std::size_t>(n));
}

TEST(Base64, KnownVectors) {
    struct Case {
        std::string plain;
        std::string encoded;
    };
    const Case cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\x00\xFF", 2), "AP8="},
        {std::string("\xFB\xFF\xBF", 3), "+/+/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Encode(c.plain), c.encoded);
        EXPECT_EQ(Decode(c.encoded), c.plain);
    }
}

TEST(Base64, EveryByteValueRoundTripsAtEveryLength) {
    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    for (std::size_t length = 0; length <= all.size(); ++length) {
        // Taken from the end of the range, so length 1 is the byte 0xFF and the high bytes are met
        // in short inputs too.
        const std::string in = all.substr(all.size() - length);
        ASSERT_EQ(Decode(Encode(in)), in) << "length " << length;
    }
}

TEST(Base64, DecoderStopsAtTheFirstByteOutsideTheAlphabet) {
    // 48 bytes make 64 characters with no '=', so it is the newline that ends the decoding.
    const std::string line1 = Encode(std::string(48, 'a'));
    ASSERT_EQ(line1.size(), 64u);
    EXPECT_EQ(Decode(line1 + "\n" + Encode("more")), std::string(48, 'a'));
    EXPECT_EQ(Decode(""), "");
    // One character holds six bits, too few for a byte.
    EXPECT_EQ(Decode("Q"), "");
    EXPECT_EQ(Decode("QUJD QUJD"), "ABC");
    // 64 marks a byte outside the alphabet, whose own values run from 0 to 63.
    EXPECT_EQ(pr2six[static_cast<unsigned char>('=')], 64);
    EXPECT_EQ(pr2six[0], 64);
    EXPECT_EQ(pr2six[static_cast<unsigned char>('/')], 63);
    EXPECT_EQ(std::string(basis_64).size(), 64u);
}

}  // namespace
}  // namespace kelvara
