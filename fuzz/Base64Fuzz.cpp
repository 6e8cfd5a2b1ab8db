// Base64Decode against Base64Encode: round trips, and no write past the documented
// output sizes (the buffers are exactly that large, so AddressSanitizer sees any).

#include <cstring>
#include <memory>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "protocol/Base64.h"

using namespace kelvara;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::size_t encodedSize = 4 * ((size + 2) / 3) + 1;
    std::unique_ptr<char[]> encoded(new char[encodedSize]);
    const int written = Base64Encode(encoded.get(), data, static_cast<std::int32_t>(size));
    KELVARA_FUZZ_CHECK(static_cast<std::size_t>(written) == encodedSize);
    KELVARA_FUZZ_CHECK(encoded[encodedSize - 1] == '\0');

    const std::size_t decodedBound = 3 * ((encodedSize - 1 + 3) / 4);
    std::unique_ptr<unsigned char[]> decoded(new unsigned char[decodedBound + 1]);
    const int back = Base64Decode(decoded.get(), encoded.get());
    KELVARA_FUZZ_CHECK(static_cast<std::size_t>(back) == size);
    KELVARA_FUZZ_CHECK(size == 0 || std::memcmp(decoded.get(), data, size) == 0);

    // The input itself as text: at most 3 * ceil(n / 4) bytes for n leading alphabet
    // characters.
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t n = 0;
    while (n < text.size() && pr2six[static_cast<unsigned char>(text[n])] < 64) ++n;
    const std::size_t bound = 3 * ((n + 3) / 4);
    std::unique_ptr<unsigned char[]> out(new unsigned char[bound == 0 ? 1 : bound]);
    const int got = Base64Decode(out.get(), text.c_str());
    KELVARA_FUZZ_CHECK(got >= 0 && static_cast<std::size_t>(got) <= bound);
    KELVARA_FUZZ_CHECK(static_cast<std::size_t>(got) ==
                       3 * (n / 4) + (n % 4 == 2) + 2 * (n % 4 == 3));
    return 0;
}
