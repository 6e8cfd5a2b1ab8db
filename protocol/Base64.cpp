#include "protocol/Base64.h"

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

int Base64Encode(char* out, const unsigned char* in, std::int32_t length) {
    char* p = out;
    std::int32_t i = 0;
    for (; i < length - 2; i += 3) {
        const unsigned b0 = in[i], b1 = in[i + 1], b2 = in[i + 2];
        p[0] = basis_64[b0 >> 2];
        p[1] = basis_64[((b0 & 3) << 4) | (b1 >> 4)];
        p[2] = basis_64[((b1 & 0x0F) << 2) | (b2 >> 6)];
        p[3] = basis_64[b2 & 0x3F];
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

int Base64Decode(unsigned char* out, const char* text) {
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = in;
    while (pr2six[*end] < kNotInAlphabet) ++end;
    unsigned char* p = out;
    std::int64_t left = end - in;
    while (left > 4) {
        const unsigned c0 = pr2six[in[0]], c1 = pr2six[in[1]], c2 = pr2six[in[2]],
                       c3 = pr2six[in[3]];
        p[0] = static_cast<unsigned char>((c0 << 2) | (c1 >> 4));
        p[1] = static_cast<unsigned char>((c1 << 4) | (c2 >> 2));
        p[2] = static_cast<unsigned char>((c2 << 6) | c3);
        p += 3;
        in += 4;
        left -= 4;
    }
    if (left > 1) *p++ = static_cast<unsigned char>((pr2six[in[0]] << 2) | (pr2six[in[1]] >> 4));
    if (left > 2) *p++ = static_cast<unsigned char>((pr2six[in[1]] << 4) | (pr2six[in[2]] >> 2));
    if (left > 3) *p++ = static_cast<unsigned char>((pr2six[in[2]] << 6) | pr2six[in[3]]);
    return static_cast<int>(p - out);
}

int Base64Decode(char* out, const char* text) {
    return Base64Decode(reinterpret_cast<unsigned char*>(out), text);
}

}  // namespace kelvara
