#include "protocol/Base64.h"

#include <cstring>

namespace kelvara {

constexpr char basis_64[65] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

namespace {

constexpr unsigned char kNotInAlphabet = 64;

constexpr std::array<unsigned char, 256> MakeDecodeTable() {
    std::array<unsigned char, 256> table{};
    for (auto& value : table) value = kNotInAlphabet;
    for (int i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(basis_64[i])] = static_cast<unsigned char>(i);
    }
    return table;
}

}  // namespace

const std::array<unsigned char, 256> pr2six = MakeDecodeTable();

namespace {

// Two alphabet characters for every 12-bit value: a group of three bytes becomes two
// lookups instead of four.
struct PairTable {
    char pairs[4096][2];
    constexpr PairTable() : pairs{} {
        for (int i = 0; i < 4096; ++i) {
            pairs[i][0] = basis_64[i >> 6];
            pairs[i][1] = basis_64[i & 0x3F];
        }
    }
};
constexpr PairTable kPairs;

}  // namespace

int Base64Encode(char* out, const unsigned char* in, std::int32_t length) {
    char* p = out;
    std::int32_t i = 0;
    // Two groups at a time, stored as one 8-byte word.
    for (; i + 6 <= length; i += 6) {
        const unsigned first = (unsigned{in[i]} << 16) | (unsigned{in[i + 1]} << 8) | in[i + 2];
        const unsigned second =
            (unsigned{in[i + 3]} << 16) | (unsigned{in[i + 4]} << 8) | in[i + 5];
        char eight[8];
        std::memcpy(eight, kPairs.pairs[first >> 12], 2);
        std::memcpy(eight + 2, kPairs.pairs[first & 0xFFF], 2);
        std::memcpy(eight + 4, kPairs.pairs[second >> 12], 2);
        std::memcpy(eight + 6, kPairs.pairs[second & 0xFFF], 2);
        std::memcpy(p, eight, 8);
        p += 8;
    }
    for (; i < length - 2; i += 3) {
        const unsigned group = (unsigned{in[i]} << 16) | (unsigned{in[i + 1]} << 8) | in[i + 2];
        std::memcpy(p, kPairs.pairs[group >> 12], 2);
        std::memcpy(p + 2, kPairs.pairs[group & 0xFFF], 2);
        p += 4;
    }
    if (i < length) {
        const unsigned b0 = in[i];
        *p++ = basis_64[b0 >> 2];
        if (i == length - 1) {
            *p++ = basis_64[(b0 & 3) << 4];
            *p++ = '=';
        } else {
            const unsigned b1 = in[i + 1];
            *p++ = basis_64[((b0 & 3) << 4) | (b1 >> 4)];
            *p++ = basis_64[(b1 & 0x0F) << 2];
        }
        *p++ = '=';
    }
    *p++ = '\0';
    return static_cast<int>(p - out);
}

int Base64Encode(char* out, const char* in, std::int32_t length) {
    return Base64Encode(out, reinterpret_cast<const unsigned char*>(in), length);
}

namespace {

// The 6-bit value of a byte already moved to its place in a 24-bit group, or a bit
// above the group for a byte outside the alphabet, so that one OR of four lookups
// both decodes a group and tells whether all four were in the alphabet.
constexpr std::uint32_t kOutside = 1u << 24;

struct ShiftedTable {
    std::uint32_t values[4][256];
    constexpr ShiftedTable() : values{} {
        const auto table = MakeDecodeTable();
        for (int k = 0; k < 4; ++k) {
            for (int c = 0; c < 256; ++c) {
                values[k][c] =
                    table[c] == kNotInAlphabet ? kOutside : std::uint32_t{table[c]} << (18 - 6 * k);
            }
        }
    }
};
constexpr ShiftedTable kShifted;

}  // namespace

int Base64Decode(unsigned char* out, const char* text) {
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    // The terminator bounds every look-ahead below; strlen finds it at memory speed.
    const std::size_t length = std::strlen(text);
    unsigned char* p = out;
    std::size_t i = 0;
    // Whole groups while a further character follows them: the last group of the
    // alphabet run is left to the tail, as the run's end decides how much it yields.
    for (; i + 4 < length; i += 4) {
        const std::uint32_t group = kShifted.values[0][in[i]] | kShifted.values[1][in[i + 1]] |
                                    kShifted.values[2][in[i + 2]] | kShifted.values[3][in[i + 3]];
        if (group & kOutside) break;
        p[0] = static_cast<unsigned char>(group >> 16);
        p[1] = static_cast<unsigned char>(group >> 8);
        p[2] = static_cast<unsigned char>(group);
        p += 3;
    }
    // The rest of the alphabet run, as plain lookups.
    const unsigned char* rest = in + i;
    const unsigned char* end = rest;
    while (pr2six[*end] < kNotInAlphabet) ++end;
    std::int64_t left = end - rest;
    while (left > 4) {
        const unsigned c0 = pr2six[rest[0]], c1 = pr2six[rest[1]], c2 = pr2six[rest[2]],
                       c3 = pr2six[rest[3]];
        p[0] = static_cast<unsigned char>((c0 << 2) | (c1 >> 4));
        p[1] = static_cast<unsigned char>((c1 << 4) | (c2 >> 2));
        p[2] = static_cast<unsigned char>((c2 << 6) | c3);
        p += 3;
        rest += 4;
        left -= 4;
    }
    if (left > 1)
        *p++ = static_cast<unsigned char>((pr2six[rest[0]] << 2) | (pr2six[rest[1]] >> 4));
    if (left > 2)
        *p++ = static_cast<unsigned char>((pr2six[rest[1]] << 4) | (pr2six[rest[2]] >> 2));
    if (left > 3) *p++ = static_cast<unsigned char>((pr2six[rest[2]] << 6) | pr2six[rest[3]]);
    return static_cast<int>(p - out);
}

int Base64Decode(char* out, const char* text) {
    return Base64Decode(reinterpret_cast<unsigned char*>(out), text);
}

}  // namespace kelvara
