// UTF-8 decoding of 1 MiB beside iconv UTF-8 -> WCHAR_T, and encoding of the
// same text back beside iconv WCHAR_T -> UTF-8, all into a buffer allocated
// once. Bytes processed count the UTF-8 side.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/StringBase.h"
#include "foundation/Utf8ToWide.h"
#include "foundation/WideToUtf8.h"

namespace {

constexpr size_t kSize = 1 << 20;

// 1 MiB of text: 0 = ASCII prose, 1 = Latin text with accents (about one
// two-byte sequence in six characters), 2 = mostly three-byte text.
std::string Text(int kind) {
  // Indexed by the benchmark argument, in the same order as kLabels. The last piece is 23 bytes
  // but 11 characters: six of three bytes, then five of ASCII.
  static const char* const kPieces[] = {
      "The quick brown fox jumps over the lazy dog. ",
      "Le c\xC5\x93ur a ses raisons, que la raison ne conna\xC3\xAEt point. \xC3\xA9t\xC3\xA9 ",
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0 abc ",
  };
  // Only whole pieces are added, so no multi-byte sequence is cut at the end and the text may stop
  // just short of kSize. The 45-byte ASCII piece fits 23301 times, giving 1048545 of 1048576
  // bytes.
  std::string piece = kPieces[kind];
  std::string text;
  while (text.size() + piece.size() <= kSize) text += piece;
  return text;
}

const char* const kLabels[] = {"ascii", "latin", "cjk"};

void BM_Utf8Decode(benchmark::State& state) {
  std::string text = Text(static_cast<int>(state.range(0)));
  // One wide character per input byte is the upper bound, reached by pure ASCII; longer sequences
  // need fewer, so the output cannot run out of room.
  std::vector<wchar_t> out(text.size());
  for (auto _ : state) {
    uint32_t n = halden::kel::ConvertUtf8ToWide(text.data(), text.data() + text.size(), out.data(),
                                                out.data() + out.size());
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  // The real text size is used, not kSize, because the text can be a little shorter.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetLabel(kLabels[state.range(0)]);
}
// DenseRange includes both ends, so the argument takes 0, 1 and 2, the valid indexes of kPieces
// and kLabels. A new kind of text needs an entry in both arrays and a wider range here and in the
// other registrations.
BENCHMARK(BM_Utf8Decode)->DenseRange(0, 2);

void BM_IconvDecode(benchmark::State& state) {
  std::string text = Text(static_cast<int>(state.range(0)));
  std::vector<wchar_t> out(text.size());
  iconv_t cd = iconv_open("WCHAR_T", "UTF-8");
  // iconv_open reports failure as -1 cast to iconv_t, not as null.
  if (cd == reinterpret_cast<iconv_t>(static_cast<intptr_t>(-1))) {
    state.SkipWithError("iconv_open failed");
    return;
  }
  for (auto _ : state) {
    // iconv advances both pointers and lowers both counts, so all four are set again on each pass.
    // Otherwise the second pass would find no input left and time an empty call.
    char* in = &text[0];
    size_t inLeft = text.size();
    char* o = reinterpret_cast<char*>(out.data());
    // iconv counts bytes on both sides, hence the factor of sizeof(wchar_t).
    size_t outLeft = out.size() * sizeof(wchar_t);
    size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetLabel(kLabels[state.range(0)]);
}
BENCHMARK(BM_IconvDecode)->DenseRange(0, 2);

// The wide form of Text(kind).
std::vector<wchar_t> Wide(const std::string& text) {
  std::vector<wchar_t> wide(text.size());
  uint32_t n = halden::kel::ConvertUtf8ToWide(text.data(), text.data() + text.size(), wide.data(),
                                              wide.data() + wide.size());
  // The vector was sized for the worst case; cutting it to the converted count keeps the unused
  // tail out of the encoding input.
  wide.resize(n);
  return wide;
}

void BM_Utf8Encode(benchmark::State& state) {
  const std::string text = Text(static_cast<int>(state.range(0)));
  const std::vector<wchar_t> wide = Wide(text);
  // The wide text was decoded from this same well-formed text, so encoding it again needs exactly
  // text.size() bytes.
  std::string out(text.size(), '\0');
  for (auto _ : state) {
    uint32_t n = halden::kel::ConvertWideToUtf8(wide.data(), wide.data() + wide.size(), &out[0],
                                                &out[0] + out.size());
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetLabel(kLabels[state.range(0)]);
}
BENCHMARK(BM_Utf8Encode)->DenseRange(0, 2);

void BM_IconvEncode(benchmark::State& state) {
  const std::string text = Text(static_cast<int>(state.range(0)));
  // Not const, unlike in BM_Utf8Encode, because iconv takes its input through a pointer to
  // non-const char.
  std::vector<wchar_t> wide = Wide(text);
  std::string out(text.size(), '\0');
  iconv_t cd = iconv_open("UTF-8", "WCHAR_T");
  if (cd == reinterpret_cast<iconv_t>(static_cast<intptr_t>(-1))) {
    state.SkipWithError("iconv_open failed");
    return;
  }
  for (auto _ : state) {
    char* in = reinterpret_cast<char*>(wide.data());
    size_t inLeft = wide.size() * sizeof(wchar_t);
    char* o = &out[0];
    size_t outLeft = out.size();
    size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetLabel(kLabels[state.range(0)]);
}
BENCHMARK(BM_IconvEncode)->DenseRange(0, 2);

// The whole string conversion: count, allocate, decode.
void BM_WideFromUtf8String(benchmark::State& state) {
  halden::kel::Utf8String text(Text(static_cast<int>(state.range(0))).c_str());
  for (auto _ : state) {
    // Built and destroyed within each pass, so the cost of destruction is timed as well.
    halden::kel::WideString wide(text);
    benchmark::DoNotOptimize(wide.CStr());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.Length()));
  state.SetLabel(kLabels[state.range(0)]);
}
BENCHMARK(BM_WideFromUtf8String)->DenseRange(0, 2);

}  // namespace
