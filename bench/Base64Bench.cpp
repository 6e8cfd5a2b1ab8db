/*
 * Measures the throughput of kelvara's Base64 functions against OpenSSL's block calls, with a
 * plain memcpy for scale. Each benchmark hands its step to Run, which gets the buffers for the
 * requested size from SharedBuffers and repeats the step. Encoders read `plain`, decoders read
 * `text` and both write only to `out`, so the inputs stay the same for every benchmark.
 */
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "protocol/Base64.h"

namespace {

// One set of buffers per size, shared by every implementation, so that they differ
// only in their code and not in where their memory happens to lie.
struct Buffers {
    std::vector<unsigned char> plain;
    std::string text;                // Base64 of `plain`, NUL-terminated
    std::vector<unsigned char> out;  // large enough for either direction
};

Buffers& SharedBuffers(std::size_t n) {
    // Asking for a new size makes an empty entry, and the empty `plain` marks it as still to be
    // filled. Map entries do not move, so a returned reference holds when other sizes are added.
    static std::map<std::size_t, Buffers> cache;
    Buffers& b = cache[n];
    if (b.plain.empty()) {
        // The fixed seed gives the same bytes in every run.
        std::mt19937 random(42);
        b.plain.resize(n);
        for (auto& byte : b.plain) byte = static_cast<unsigned char>(random());
        // For n = 1024 this is 4 * 342 + 1 = 1369: 1368 characters and room for the encoder's NUL,
        // which pop_back then takes off the length.
        b.text.assign(4 * ((n + 2) / 3) + 1, '\0');
        kelvara::Base64Encode(b.text.data(), b.plain.data(), static_cast<std::int32_t>(n));
        b.text.pop_back();
        b.out.assign(b.text.size() + 16, 0);
    }
    return b;
}

template <typename Step>
void Run(benchmark::State& state, Step step) {
    Buffers& b = SharedBuffers(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        step(b);
        // Makes the writes to `out` count as seen, so the compiler cannot drop them as unused.
        benchmark::ClobberMemory();
    }
    // Decoding counts plain bytes too: at 1024 it reads 1368 characters but reports 1024.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void EncodeKelvara(benchmark::State& state) {
    Run(state, [](Buffers& b) {
        benchmark::DoNotOptimize(kelvara::Base64Encode(reinterpret_cast<char*>(b.out.data()),
                                                       b.plain.data(),
                                                       static_cast<std::int32_t>(b.plain.size())));
    });
}

void EncodeOpenSsl(benchmark::State& state) {
    Run(state, [](Buffers& b) {
        benchmark::DoNotOptimize(
            EVP_EncodeBlock(b.out.data(), b.plain.data(), static_cast<int>(b.plain.size())));
    });
}

void EncodeMemcpy(benchmark::State& state) {
    Run(state, [](Buffers& b) { std::memcpy(b.out.data(), b.plain.data(), b.plain.size()); });
}

void DecodeKelvara(benchmark::State& state) {
    Run(state, [](Buffers& b) {
        benchmark::DoNotOptimize(kelvara::Base64Decode(b.out.data(), b.text.c_str()));
    });
}

void DecodeOpenSsl(benchmark::State& state) {
    Run(state, [](Buffers& b) {
        benchmark::DoNotOptimize(
            EVP_DecodeBlock(b.out.data(), reinterpret_cast<const unsigned char*>(b.text.data()),
                            static_cast<int>(b.text.size())));
    });
}

void DecodeMemcpy(benchmark::State& state) {
    Run(state, [](Buffers& b) { std::memcpy(b.out.data(), b.text.data(), b.text.size()); });
}

// Sizes are of the plain bytes, so that all three move the same payload.
#define KELVARA_SIZES Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20)
BENCHMARK(EncodeKelvara)->Name("Base64Encode/kelvara")->KELVARA_SIZES;
BENCHMARK(EncodeOpenSsl)->Name("Base64Encode/openssl")->KELVARA_SIZES;
BENCHMARK(EncodeMemcpy)->Name("Base64Encode/memcpy")->KELVARA_SIZES;
BENCHMARK(DecodeKelvara)->Name("Base64Decode/kelvara")->KELVARA_SIZES;
BENCHMARK(DecodeOpenSsl)->Name("Base64Decode/openssl")->KELVARA_SIZES;
BENCHMARK(DecodeMemcpy)->Name("Base64Decode/memcpy")->KELVARA_SIZES;

}  // namespace
