// The locale conversions on arbitrary bytes and arbitrary wide values: the
// iconv layer with the charsets the code uses (the locale's, US-ASCII) and
// two more whose results are known exactly, under the "C" and "C.UTF-8"
// locales, with output spaces of every size; and the string types'
// conversion routes, which must give what the iconv layer gives.
//
// Input: a mode byte (charset, locale, output space), then the text.
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/StringBase.h"
#include "foundation/osdep/IConv.h"
#include "tests/fuzz/FuzzInput.h"

namespace kel = halden::kel;
namespace osdep = halden::kel::osdep;

namespace {

const char* const kCharsets[] = {"", "US-ASCII", "ISO-8859-1", "UTF-8"};
const char* const kLocales[] = {"C", "C.UTF-8"};

void UseLocale(int which) {
  static int current = -1;
  if (which == current) return;
  FUZZ_CHECK(std::setlocale(LC_ALL, kLocales[which]) != nullptr);
  current = which;
}

// What a charset whose result is known makes of one byte, or -1 when the
// result is not predicted here.
int64_t ExpectedWide(const std::string& charset, unsigned char c) {
  if (charset == "ISO-8859-1") return c;
  if (charset == "US-ASCII") return c < 0x80 ? c : '?';
  return -1;
}

// ... and of one wide value.
int ExpectedNarrow(const std::string& charset, wchar_t w) {
  const uint32_t v = static_cast<uint32_t>(w);
  // glibc drops the tag characters U+E0000..U+E007F without a trace.
  if ((v >> 7) == (UINT32_C(0xE0000) >> 7)) return -1;
  if (charset == "ISO-8859-1") return v <= 0xFF ? static_cast<int>(v) : '?';
  if (charset == "US-ASCII") return v < 0x80 ? static_cast<int>(v) : '?';
  return -1;
}

void CheckToWide(const char* begin, const char* end, const char* charset, size_t space) {
  const size_t size = static_cast<size_t>(end - begin);
  FUZZ_CHECK(osdep::MaxWideCountForNarrow(begin, end, charset) == size);

  wchar_t* array = nullptr;
  wchar_t* convertedEnd = nullptr;
  std::unique_ptr<wchar_t[]> full(
      osdep::NewWideFromCharset(begin, end, charset, &array, &convertedEnd));
  FUZZ_CHECK(array == full.get());
  FUZZ_CHECK(convertedEnd >= array && convertedEnd <= array + size && *convertedEnd == 0);
  const size_t n = static_cast<size_t>(convertedEnd - array);

  if (ExpectedWide(charset, 0) >= 0) {
    for (size_t i = 0; i < size; ++i) {
      const int64_t e = ExpectedWide(charset, static_cast<unsigned char>(begin[i]));
      FUZZ_CHECK(n == size && array[i] == static_cast<wchar_t>(e));
    }
  }

  // A smaller space holds the start of the same text.
  std::unique_ptr<wchar_t[]> out(new wchar_t[space == 0 ? 1 : space]);
  wchar_t* outEnd = out.get() + space;
  const uint32_t written = osdep::ConvertToWide(begin, end, charset, out.get(), &outEnd);
  FUZZ_CHECK(outEnd >= out.get() && outEnd <= out.get() + space);
  FUZZ_CHECK(written == static_cast<uint32_t>(outEnd - out.get()));
  FUZZ_CHECK(written == (space < n ? space : n));
  FUZZ_CHECK(std::memcmp(out.get(), array, written * sizeof(wchar_t)) == 0);

  // The C-text form stops at the first NUL.
  const size_t cut = std::strlen(std::string(begin, size).c_str());
  std::unique_ptr<wchar_t[]> text(
      osdep::NewWideFromCharset(begin, static_cast<int>(size), charset));
  std::unique_ptr<wchar_t[]> prefix(osdep::NewWideFromCharset(begin, begin + cut, charset));
  FUZZ_CHECK(std::wcscmp(text.get(), prefix.get()) == 0);
}

void CheckFromWide(const wchar_t* begin, const wchar_t* end, const char* charset, size_t space) {
  const size_t count = static_cast<size_t>(end - begin);
  FUZZ_CHECK(osdep::MaxNarrowBytesForWide(begin, end, charset) == 4 * count);

  char* array = nullptr;
  char* convertedEnd = nullptr;
  std::unique_ptr<char[]> full(
      osdep::NewNarrowFromWide(begin, end, charset, &array, &convertedEnd));
  FUZZ_CHECK(array == full.get());
  FUZZ_CHECK(convertedEnd >= array && convertedEnd <= array + 4 * count && *convertedEnd == 0);
  const size_t n = static_cast<size_t>(convertedEnd - array);
  bool predicted = true;
  for (size_t i = 0; i < count && predicted; ++i)
    predicted = ExpectedNarrow(charset, begin[i]) >= 0;
  for (size_t i = 0; i < count && predicted; ++i) {
    FUZZ_CHECK(n == count &&
               static_cast<unsigned char>(array[i]) == ExpectedNarrow(charset, begin[i]));
  }

  std::unique_ptr<char[]> out(new char[space == 0 ? 1 : space]);
  char* outEnd = out.get() + space;
  const uint32_t written = osdep::ConvertFromWide(begin, end, charset, out.get(), &outEnd);
  FUZZ_CHECK(outEnd >= out.get() && outEnd <= out.get() + space);
  FUZZ_CHECK(written == static_cast<uint32_t>(outEnd - out.get()));
  // The same space gives the same text. (More space may give more: glibc
  // writes values beyond Unicode as five- and six-byte UTF-8, which the
  // bound of four bytes a character turns into '?' once space runs short.)
  if (space == 4 * count) FUZZ_CHECK(written == n && std::memcmp(out.get(), array, n) == 0);
}

// The text that the iconv layer makes, embedded NULs included.
std::wstring WideOf(const char* begin, const char* end, const char* charset) {
  wchar_t* convertedEnd = nullptr;
  std::unique_ptr<wchar_t[]> array(
      osdep::NewWideFromCharset(begin, end, charset, nullptr, &convertedEnd));
  return std::wstring(array.get(), convertedEnd);
}

std::string NarrowOf(const wchar_t* begin, const wchar_t* end, const char* charset) {
  char* convertedEnd = nullptr;
  std::unique_ptr<char[]> array(
      osdep::NewNarrowFromWide(begin, end, charset, nullptr, &convertedEnd));
  return std::string(array.get(), convertedEnd);
}

template <typename S>
auto Text(const S& s) {
  using T = std::remove_const_t<std::remove_pointer_t<decltype(s.CStr())>>;
  return std::basic_string<T>(s.CStr(), s.Length());
}

// The string types take the iconv routes: the locale's charset for
// LocaleString and WideString, US-ASCII for AsciiString.
void CheckStrings(const char* begin, const char* end, const wchar_t* wbegin, const wchar_t* wend) {
  const uint32_t size = static_cast<uint32_t>(end - begin);
  const uint32_t count = static_cast<uint32_t>(wend - wbegin);

  const std::wstring wide = WideOf(begin, end, "");
  FUZZ_CHECK(Text(kel::WideString(begin, size)) == wide);
  kel::WideString appended(L"ab");
  appended.Append(begin, size);
  FUZZ_CHECK(Text(appended) == L"ab" + wide);
  const kel::AsciiString ascii(begin, size);
  FUZZ_CHECK(Text(kel::WideString(ascii)) == WideOf(begin, end, "US-ASCII"));

  const std::string narrow = NarrowOf(wbegin, wend, "");
  FUZZ_CHECK(Text(kel::LocaleString(wbegin, count)) == narrow);
  kel::LocaleString assigned("xyz");
  assigned.Assign(wbegin, count);
  FUZZ_CHECK(Text(assigned) == narrow);
  kel::LocaleString grown("cd");
  grown.Append(wbegin, count);
  FUZZ_CHECK(Text(grown) == "cd" + narrow);
  const kel::WideString wideString(wbegin, count);
  FUZZ_CHECK(Text(kel::AsciiString(wideString)) == NarrowOf(wbegin, wend, "US-ASCII"));
  FUZZ_CHECK(Text(kel::LocaleString(wideString)) == narrow);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x10000) return 0;
  fuzz::FuzzInput input(data, size);
  const uint8_t mode = input.Byte();
  const uint8_t spaceByte = input.Byte();
  const std::string rest = input.Rest();
  const char* charset = kCharsets[mode % 4];
  UseLocale((mode >> 2) & 1);

  // The bytes in a block of their own size; the same bytes read as wide
  // values in another.
  const size_t n = rest.size();
  std::unique_ptr<char[]> bytes(new char[n == 0 ? 1 : n]);
  std::memcpy(bytes.get(), rest.data(), n);
  const size_t count = n / sizeof(wchar_t);
  std::unique_ptr<wchar_t[]> wide(new wchar_t[count == 0 ? 1 : count]);
  std::memcpy(wide.get(), rest.data(), count * sizeof(wchar_t));

  // Output spaces from none to more than enough.
  const size_t space = spaceByte == 0xFF ? n : spaceByte % (n + 2);
  CheckToWide(bytes.get(), bytes.get() + n, charset, space);
  CheckFromWide(wide.get(), wide.get() + count, charset,
                spaceByte == 0xFF ? 4 * count : spaceByte % (4 * count + 2));
  CheckStrings(bytes.get(), bytes.get() + n, wide.get(), wide.get() + count);
  return 0;
}
