/*
 * Converts text between a named charset and wide characters with iconv, putting '?' in place of
 * input that iconv rejects. The New... functions first take a worst-case size from the Max...
 * functions, allocate that plus a terminator, then call IConvToWide or IConvFromWide, which open a
 * Descriptor and hand the work to Run. The end pointer passed along is both input and output: it
 * enters as the limit of the buffer and returns as the end of the converted text. No descriptor is
 * shared between conversions, and arrays returned by the New... functions belong to the caller,
 * who frees them with delete[].
 */
#include "foundation/osdep/IConv.h"

#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

#include "foundation/Exception.h"
#include "foundation/SafeInteger.h"

namespace halden {
namespace kel {
namespace osdep {

namespace {

constexpr const char kUnit[] = "IConv";
// Fixed rather than __LINE__, so the recorded line stays the same when the code moves.
constexpr int32_t kOpenLine = 71;
constexpr const char kFileUnit[] = "IConv.cc";

inline iconv_t BadDescriptor() { return reinterpret_cast<iconv_t>(static_cast<intptr_t>(-1)); }

// One conversion descriptor, closed when the conversion is done.
class Descriptor {
 public:
  // A copy would close the same descriptor twice.
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  // Raises InvalidLocale when iconv cannot convert between the two charsets
  // (and bad_alloc when it lacks the memory to say).
  Descriptor(const char* to, const char* from) : cd_(BadDescriptor()) {
    if (to == nullptr || from == nullptr) Raise(exception::InvalidLocale(), kOpenLine, kUnit);
    cd_ = iconv_open(to, from);
    if (cd_ == BadDescriptor()) {
      if (errno == ENOMEM) throw std::bad_alloc();
      Raise(exception::InvalidLocale(), kOpenLine, kUnit);
    }
  }
  // Runs only for a fully constructed object, so cd_ is never the failure value here.
  ~Descriptor() { iconv_close(cd_); }

  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// A byte count of a real buffer, which must fit the 32-bit counts.
uint32_t Count32(size_t n) {
  if (n > UINT32_C(0xFFFFFFFF)) Raise(exception::OutOfRange(), __LINE__, kFileUnit);
  return static_cast<uint32_t>(n);
}

template <typename T>
size_t ElementsIn(const T* start, const T* end) {
  // A null or reversed range counts as empty, which also keeps the difference from wrapping to a
  // huge size.
  return (start == nullptr || end <= start) ? 0 : static_cast<size_t>(end - start);
}

// Runs iconv over the whole input, replacing each failing step by
// `replacement` (replacementSize bytes written, skipSize input bytes
// skipped). No flushing call: the charsets used carry no shift state.
void Run(const Descriptor& cd, const char* in, size_t inLeft, char** out, size_t outLeft,
         const void* replacement, size_t replacementSize, size_t skipSize) {
  char* ip = const_cast<char*>(in);
  char* op = *out;
  while (inLeft != 0 && outLeft != 0) {
    // On failure iconv has already advanced the pointers to the offending input, so the
    // replacement lands in the right place. From UTF-8, the bytes 41 FF 42 give 'A', then '?' for
    // FF, then 'B' from a second call.
    if (iconv(cd.get(), &ip, &inLeft, &op, &outLeft) != static_cast<size_t>(-1)) continue;
    if (inLeft == 0 || outLeft == 0) break;
    // errno is not consulted, so lack of room comes here too; stopping keeps the unsigned counts
    // from wrapping.
    if (outLeft < replacementSize || inLeft < skipSize) break;
    std::memcpy(op, replacement, replacementSize);
    op += replacementSize;
    outLeft -= replacementSize;
    ip += skipSize;
    inLeft -= skipSize;
  }
  *out = op;
}

template <typename T>
T* NewEmpty() {
  // Even empty text gets a real array, so callers can use delete[] on every result.
  T* array = new T[1];
  array[0] = T(0);
  return array;
}

template <typename T>
void Store(T** where, T* value) {
  if (where != nullptr) *where = value;
}

}  // namespace

uint32_t MaxWideCountForNarrow(const char* start, const char* end, const char* /*charset*/) {
  // Assumes no byte yields more than one wide character; a '?' per skipped byte stays within that
  // too.
  return Count32(ElementsIn(start, end));
}

uint32_t MaxNarrowBytesForWide(const wchar_t* start, const wchar_t* end, const char* /*charset*/) {
  // With a 4-byte wchar_t, 3 characters reserve 12 bytes, while 2^30 characters would need 2^32,
  // one past the 32-bit range.
  return SafeInteger::Multiply(Count32(ElementsIn(start, end)),
                               static_cast<uint32_t>(sizeof(wchar_t)));
}

void IConvToWide(const char* in, const char* inEnd, const char* charset, wchar_t* out,
                 wchar_t** outEnd) {
  Descriptor cd(kWideCharset, charset);
  static const wchar_t kQuestion = L'?';
  char* op = reinterpret_cast<char*>(out);
  Run(cd, in, ElementsIn(in, inEnd), &op, ElementsIn(out, *outEnd) * sizeof(wchar_t), &kQuestion,
      sizeof kQuestion, 1);
  // A null out leaves *outEnd untouched, but outEnd itself is always read and must not be null. No
  // terminator is written.
  if (out != nullptr) *outEnd = reinterpret_cast<wchar_t*>(op);
}

void IConvFromWide(const wchar_t* in, const wchar_t* inEnd, char* out, char** outEnd,
                   const char* charset) {
  Descriptor cd(charset, kWideCharset);
  static const char kQuestion = '?';
  char* op = out;
  // Skips one whole wide character per failure, which keeps the input on a character boundary.
  Run(cd, reinterpret_cast<const char*>(in), ElementsIn(in, inEnd) * sizeof(wchar_t), &op,
      ElementsIn(out, *outEnd), &kQuestion, 1, sizeof(wchar_t));
  if (out != nullptr) *outEnd = op;
}

uint32_t ConvertToWide(const char* in, const char* inEnd, const char* charset, wchar_t* out,
                       wchar_t** outEnd) {
  IConvToWide(in, inEnd, charset, out, outEnd);
  // The count excludes any terminator and is 0 for a null out, so this cannot be used to measure.
  return Count32(ElementsIn(out, *outEnd));
}

uint32_t ConvertFromWide(const wchar_t* in, const wchar_t* inEnd, const char* charset, char* out,
                         char** outEnd) {
  IConvFromWide(in, inEnd, out, outEnd, charset);
  return Count32(ElementsIn(out, *outEnd));
}

wchar_t* NewWideFromCharset(const char* in, const char* inEnd, const char* charset, wchar_t** array,
                            wchar_t** convertedEnd) {
  uint32_t n = MaxWideCountForNarrow(in, inEnd, charset);
  wchar_t* result;
  wchar_t* end;
  // Empty input opens no descriptor, so the charset name goes unchecked.
  if (n == 0) {
    result = end = NewEmpty<wchar_t>();
  } else {
    uint32_t slots = SafeInteger::Add(n, 1);
    SafeInteger::Multiply(slots, static_cast<uint32_t>(sizeof(wchar_t)));
    std::unique_ptr<wchar_t[]> block(new wchar_t[slots]);
    // Limits the conversion to n slots, reserving the last for the terminator.
    end = block.get() + n;
    IConvToWide(in, inEnd, charset, block.get(), &end);
    *end = 0;
    result = block.release();
  }
  // Reached only after success: a conversion that raises leaves the caller's pointers unchanged.
  // array receives the same block that is returned, not a second one.
  Store(array, result);
  Store(convertedEnd, end);
  return result;
}

wchar_t* NewWideFromCharset(const char* in, const char* inEnd, const char* charset) {
  return NewWideFromCharset(in, inEnd, charset, nullptr, nullptr);
}

wchar_t* NewWideFromCharset(const char* text, int maxLength, const char* charset) {
  if (text == nullptr || maxLength <= 0) return NewEmpty<wchar_t>();
  size_t max = static_cast<size_t>(maxLength);
  // Bounded search, so text needs no terminator: "ab", NUL, "cd" with maxLength 5 converts 2
  // bytes.
  const void* nul = std::memchr(text, 0, max);
  size_t n = nul == nullptr ? max : static_cast<size_t>(static_cast<const char*>(nul) - text);
  return NewWideFromCharset(text, text + n, charset, nullptr, nullptr);
}

char* NewNarrowFromWide(const wchar_t* in, const wchar_t* inEnd, const char* charset, char** array,
                        char** convertedEnd) {
  uint32_t n = MaxNarrowBytesForWide(in, inEnd, charset);
  char* result;
  char* end;
  if (n == 0) {
    result = end = NewEmpty<char>();
  } else {
    uint32_t slots = SafeInteger::Add(n, 1);
    // Owns the block while IConvFromWide can still raise.
    std::unique_ptr<char[]> block(new char[slots]);
    end = block.get() + n;
    IConvFromWide(in, inEnd, block.get(), &end, charset);
    *end = '\0';
    result = block.release();
  }
  Store(array, result);
  Store(convertedEnd, end);
  return result;
}

char* NewNarrowFromWide(const wchar_t* in, const wchar_t* inEnd, const char* charset) {
  return NewNarrowFromWide(in, inEnd, charset, nullptr, nullptr);
}

char* NewNarrowFromWide(const wchar_t* text, const char* charset) {
  if (text == nullptr) return NewEmpty<char>();
  return NewNarrowFromWide(text, text + std::wcslen(text), charset, nullptr, nullptr);
}

}  // namespace osdep
}  // namespace kel
}  // namespace halden
