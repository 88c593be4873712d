// The string primitives beside the standard library's: one-element appends,
// a 16-byte needle in 1 MiB, case-insensitive comparison of 64-byte names.
#include <benchmark/benchmark.h>
#include <strings.h>

#include <cstdint>
#include <string>

#include "foundation/StringBase.h"
#include "foundation/StringCompare.h"

namespace {

using halden::kel::LocaleString;

constexpr int kAppends = 1000000;

void BM_AppendOneByte(benchmark::State& state) {
  for (auto _ : state) {
    LocaleString s;
    for (int i = 0; i < kAppends; ++i) s.Append(static_cast<char>('a' + (i & 15)));
    benchmark::DoNotOptimize(s.CStr());
  }
}
BENCHMARK(BM_AppendOneByte);

void BM_StdStringPushBack(benchmark::State& state) {
  for (auto _ : state) {
    std::string s;
    for (int i = 0; i < kAppends; ++i) s.push_back(static_cast<char>('a' + (i & 15)));
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_StdStringPushBack);

// A 64-byte text appended 1e6 times (64 MB).
const char kText64[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_";
static_assert(sizeof(kText64) == 65, "64 bytes and the NUL");

void BM_Append64(benchmark::State& state) {
  for (auto _ : state) {
    LocaleString s;
    for (int i = 0; i < kAppends; ++i) s.Append(kText64, 64);
    benchmark::DoNotOptimize(s.CStr());
  }
}
BENCHMARK(BM_Append64)->Unit(benchmark::kMillisecond);

void BM_StdStringAppend64(benchmark::State& state) {
  for (auto _ : state) {
    std::string s;
    for (int i = 0; i < kAppends; ++i) s.append(kText64, 64);
    benchmark::DoNotOptimize(s.data());
  }
}
BENCHMARK(BM_StdStringAppend64)->Unit(benchmark::kMillisecond);

// 1 MiB of pseudo-random lower-case text with the needle at its end, so the
// needle's first letter recurs about every 26 bytes.
std::string Haystack() {
  std::string text(1 << 20, 'a');
  uint32_t x = 12345;
  for (char& c : text) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>('a' + (x >> 16) % 26);
  }
  text.replace(text.size() - 16, 16, "needle-in-hay-16");
  return text;
}

void BM_Find16InOneMiB(benchmark::State& state) {
  const std::string text = Haystack();
  const LocaleString hay(text.data(), static_cast<uint32_t>(text.size()));
  const LocaleString needle("needle-in-hay-16");
  for (auto _ : state) benchmark::DoNotOptimize(hay.Find(needle));
}
BENCHMARK(BM_Find16InOneMiB);

void BM_StdStringFind16InOneMiB(benchmark::State& state) {
  const std::string hay = Haystack();
  const std::string needle("needle-in-hay-16");
  for (auto _ : state) benchmark::DoNotOptimize(hay.find(needle));
}
BENCHMARK(BM_StdStringFind16InOneMiB);

// Two 64-byte names, equal ignoring case; arg 0: same case, 1: every letter
// differs in case.
const char kName[] = "GetAggregateUserPermissions.AdministratorsOfTheWholeSite-0123456";
std::string OtherName(int mixed) {
  std::string s(kName);
  if (mixed != 0) {
    for (char& c : s) {
      if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
      else if (c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return s;
}

// The names live in one place for all three forms, so that each compares
// the same bytes at the same addresses (the C library's vector code is
// sensitive to where strings lie).
struct Names {
  const LocaleString a{kName};
  const LocaleString b[2] = {LocaleString(OtherName(0).c_str()),
                             LocaleString(OtherName(1).c_str())};
};
const Names& SharedNames() {
  static const Names* const names = new Names;
  return *names;
}

void BM_CompareNoCase64(benchmark::State& state) {
  const char* a = SharedNames().a.CStr();
  const char* b = SharedNames().b[state.range(0)].CStr();
  for (auto _ : state) benchmark::DoNotOptimize(halden::kel::CompareNoCase(a, b));
}
BENCHMARK(BM_CompareNoCase64)->Arg(0)->Arg(1);

void BM_StringCompareNoCase64(benchmark::State& state) {
  const LocaleString& a = SharedNames().a;
  const LocaleString& b = SharedNames().b[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(a.CompareNoCase(b));
}
BENCHMARK(BM_StringCompareNoCase64)->Arg(0)->Arg(1);

void BM_Strcasecmp64(benchmark::State& state) {
  const char* a = SharedNames().a.CStr();
  const char* b = SharedNames().b[state.range(0)].CStr();
  for (auto _ : state) benchmark::DoNotOptimize(strcasecmp(a, b));
}
BENCHMARK(BM_Strcasecmp64)->Arg(0)->Arg(1);

}  // namespace
