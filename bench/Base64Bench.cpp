#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "protocol/Base64.h"

namespace {

std::vector<unsigned char> RandomBytes(std::size_t n) {
    std::mt19937 random(42);
    std::vector<unsigned char> bytes(n);
    for (auto& b : bytes) b = static_cast<unsigned char>(random());
    return bytes;
}

std::string Encoded(const std::vector<unsigned char>& bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    kelvara::Base64Encode(text.data(), bytes.data(), static_cast<std::int32_t>(bytes.size()));
    text.pop_back();
    return text;
}

void EncodeKelvara(benchmark::State& state) {
    const auto in = RandomBytes(static_cast<std::size_t>(state.range(0)));
    std::vector<char> out(4 * ((in.size() + 2) / 3) + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            kelvara::Base64Encode(out.data(), in.data(), static_cast<std::int32_t>(in.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void EncodeOpenSsl(benchmark::State& state) {
    const auto in = RandomBytes(static_cast<std::size_t>(state.range(0)));
    std::vector<unsigned char> out(4 * ((in.size() + 2) / 3) + 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            EVP_EncodeBlock(out.data(), in.data(), static_cast<int>(in.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void EncodeMemcpy(benchmark::State& state) {
    const auto in = RandomBytes(static_cast<std::size_t>(state.range(0)));
    std::vector<unsigned char> out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void DecodeKelvara(benchmark::State& state) {
    const std::string text = Encoded(RandomBytes(static_cast<std::size_t>(state.range(0))));
    std::vector<unsigned char> out(text.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(kelvara::Base64Decode(out.data(), text.c_str()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void DecodeOpenSsl(benchmark::State& state) {
    const std::string text = Encoded(RandomBytes(static_cast<std::size_t>(state.range(0))));
    std::vector<unsigned char> out(text.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size())));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void DecodeMemcpy(benchmark::State& state) {
    const std::string text = Encoded(RandomBytes(static_cast<std::size_t>(state.range(0))));
    std::vector<char> out(text.size());
    for (auto _ : state) {
        std::memcpy(out.data(), text.data(), text.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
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
