// Base64 throughput beside Crypto++'s Base64Encoder and Base64Decoder, at
// 16 B, 1 KiB and 1 MiB of binary input. Bytes processed count the binary side.
#include <string>

#include <benchmark/benchmark.h>
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>

#include "authsvc/Base64.h"

namespace {

// Fills n bytes with a fixed pattern, so each run encodes the same input. Since 131 is odd, the
// product alone would repeat every 256 bytes; adding i >> 7 shifts it by one every 128 bytes. For
// example, byte 1 is 131, byte 2 is 262 mod 256 = 6, and byte 128 is 128 + 1 = 129.
std::string Bytes(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 131 + (i >> 7));
  return bytes;
}

void BM_Base64Encode(benchmark::State& state) {
  const std::string bytes = Bytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::string text = authsvc::Base64Encode(bytes.data(), bytes.size(), false);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_CryptoppBase64Encoder(benchmark::State& state) {
  const std::string bytes = Bytes(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    std::string text;
    // Passing true pumps the whole input inside the constructor, so text is complete on the next
    // line. Each filter owns the one attached to it, so the allocations and their release are part
    // of the timed work.
    CryptoPP::StringSource source(
        bytes, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(text), false));
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Base64Decode(benchmark::State& state) {
  const std::string bytes = Bytes(static_cast<size_t>(state.range(0)));
  const std::string text = authsvc::Base64Encode(bytes.data(), bytes.size(), false);
  for (auto _ : state) {
    std::string decoded = authsvc::Base64Decode(text, false);
    benchmark::DoNotOptimize(decoded.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Base64DecodeStandard(benchmark::State& state) {
  const std::string bytes = Bytes(static_cast<size_t>(state.range(0)));
  const std::string text = authsvc::Base64Encode(bytes.data(), bytes.size(), false);
  // Sized once from the bound before the loop, so this benchmark leaves out the result string that
  // BM_Base64Decode builds on each pass.
  std::string out(authsvc::Base64DecodeStandardBound(text.data(), text.data() + text.size()), '\0');
  for (auto _ : state) {
    int n = authsvc::Base64DecodeStandard(text.data(), text.data() + text.size(), &out[0]);
    benchmark::DoNotOptimize(n);
    // Only n goes to DoNotOptimize; the clobber makes the bytes written to out count as used too.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_CryptoppBase64Decoder(benchmark::State& state) {
  const std::string bytes = Bytes(static_cast<size_t>(state.range(0)));
  // The same encoder supplies the text for all three decoders, so they read identical input.
  const std::string text = authsvc::Base64Encode(bytes.data(), bytes.size(), false);
  for (auto _ : state) {
    std::string decoded;
    CryptoPP::StringSource source(text, true,
                                  new CryptoPP::Base64Decoder(new CryptoPP::StringSink(decoded)));
    benchmark::DoNotOptimize(decoded.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Base64Encode)->Arg(16)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_CryptoppBase64Encoder)->Arg(16)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_Base64Decode)->Arg(16)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_Base64DecodeStandard)->Arg(16)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_CryptoppBase64Decoder)->Arg(16)->Arg(1 << 10)->Arg(1 << 20);

}  // namespace
