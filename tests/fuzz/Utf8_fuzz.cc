// The UTF-8 decoder, counter and stepper, the comparison walk and the
// Utf8String conversions on arbitrary bytes. Outputs are heap blocks of
// exactly the size promised, so a write past them is caught. The decoders
// must agree with each other: the same verdict, the same code points, and
// valid text encodes back to the very same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/Exception.h"
#include "foundation/StringBase.h"
#include "foundation/Utf8Compare.h"
#include "foundation/Utf8ToWide.h"
#include "foundation/WideToUtf8.h"
#include "tests/fuzz/FuzzInput.h"

namespace kel = halden::kel;

namespace {

bool SameWide(const wchar_t* a, const wchar_t* b, size_t n) {
  return n == 0 || std::memcmp(a, b, n * sizeof(wchar_t)) == 0;
}

// The whole-range decoder into exactly `slots` slots. Returns the count, or
// -1 for InvalidSequence, -2 for BufferOverflow.
int64_t Convert(const char* begin, const char* end, size_t slots, std::vector<wchar_t>* points) {
  std::unique_ptr<wchar_t[]> out(new wchar_t[slots == 0 ? 1 : slots]);
  try {
    const uint32_t n = kel::ConvertUtf8ToWide(begin, end, out.get(), out.get() + slots);
    FUZZ_CHECK(n <= slots);
    if (points != nullptr) points->assign(out.get(), out.get() + n);
    return n;
  } catch (const kel::exception::InvalidSequence&) {
    return -1;
  } catch (const kel::exception::BufferOverflow&) {
    return -2;
  }
}

// Steps through the range one code point at a time; false when a sequence
// is malformed or cut.
bool Step(const char* begin, const char* end, std::vector<wchar_t>* points) {
  try {
    for (const char* p = begin; p != end;) {
      wchar_t c = 1;
      const char* next = kel::NextUtf8CodePoint(p, end, &c);
      FUZZ_CHECK(next > p && next <= end);
      // The single-sequence decoder answers the same length and value.
      wchar_t d = 1;
      FUZZ_CHECK(kel::DecodeUtf8Char(&d, p, end, false) == static_cast<uint32_t>(next - p));
      FUZZ_CHECK(d == c);
      FUZZ_CHECK(kel::DecodeUtf8Char(&d, p, end, true) == static_cast<uint32_t>(next - p));
      points->push_back(c);
      p = next;
    }
    return true;
  } catch (const kel::exception::InvalidSequence&) {
    return false;
  }
}

// Decodes through the cursor interface into chunks of `chunk` slots. Returns
// true when the cursor reached the end.
bool DecodeInChunks(const char* begin, const char* end, size_t chunk,
                    std::vector<wchar_t>* points) {
  const char* cursor = begin;
  std::unique_ptr<wchar_t[]> out(new wchar_t[chunk]);
  try {
    while (cursor != end) {
      const char* before = cursor;
      const uint32_t n = kel::DecodeUtf8Checked(&cursor, end, out.get(), out.get() + chunk);
      FUZZ_CHECK(n <= chunk);
      FUZZ_CHECK(cursor >= before && cursor <= end);
      points->insert(points->end(), out.get(), out.get() + n);
      if (n == 0) {
        FUZZ_CHECK(cursor == before);
        return false;  // a sequence cut by the end
      }
    }
    return true;
  } catch (const kel::exception::InvalidSequence&) {
    FUZZ_CHECK(cursor >= begin && cursor < end);
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x10000) return 0;
  std::unique_ptr<char[]> input(new char[size == 0 ? 1 : size]);
  if (size != 0) std::memcpy(input.get(), data, size);
  const char* begin = input.get();
  const char* end = begin + size;

  int64_t count = -1;
  try {
    count = kel::CountUtf8CodePoints(begin, end);
    FUZZ_CHECK(count <= static_cast<int64_t>(size));
  } catch (const kel::exception::InvalidSequence&) {
  }
  const bool valid = count >= 0;

  std::vector<wchar_t> points;
  const int64_t converted = Convert(begin, end, size, &points);
  FUZZ_CHECK(valid ? converted == count : converted < 0);
  if (valid && count > 0) {
    // Exactly enough room, then one slot too few.
    std::vector<wchar_t> again;
    FUZZ_CHECK(Convert(begin, end, static_cast<size_t>(count), &again) == count);
    FUZZ_CHECK(again == points);
    FUZZ_CHECK(Convert(begin, end, static_cast<size_t>(count) - 1, nullptr) == -2);
  }

  std::vector<wchar_t> stepped;
  FUZZ_CHECK(Step(begin, end, &stepped) == valid);
  if (valid) FUZZ_CHECK(stepped == points);

  std::vector<wchar_t> chunked;
  const size_t chunk = size == 0 ? 1 : (static_cast<unsigned char>(begin[0]) % 9) + 1;
  FUZZ_CHECK(DecodeInChunks(begin, end, chunk, &chunked) == valid);
  if (valid) FUZZ_CHECK(chunked == points);

  try {
    std::unique_ptr<wchar_t[]> array(kel::NewWideFromUtf8(begin, static_cast<int>(size)));
    FUZZ_CHECK(valid);
    FUZZ_CHECK(SameWide(array.get(), points.data(), points.size()));
    FUZZ_CHECK(array[points.size()] == 0);
  } catch (const kel::exception::InvalidSequence&) {
    FUZZ_CHECK(!valid);
  } catch (const kel::exception::BufferOverflow&) {
    FUZZ_CHECK(!valid);
  }

  // Valid text is the one encoding of its code points.
  if (valid) {
    const wchar_t* wbegin = points.data();
    const wchar_t* wend = wbegin + points.size();
    FUZZ_CHECK(kel::Utf8Length(wbegin, wend) == size);
    std::unique_ptr<char[]> encoded(kel::NewUtf8FromWide(wbegin, wend));
    FUZZ_CHECK((size == 0 || std::memcmp(encoded.get(), begin, size) == 0) && encoded[size] == 0);
  }

  // The string conversions take the same route.
  try {
    const kel::Utf8String text(begin, static_cast<uint32_t>(size));
    const kel::WideString wide(text);
    FUZZ_CHECK(valid);
    FUZZ_CHECK(wide.Length() == points.size());
    FUZZ_CHECK(SameWide(wide.CStr(), points.data(), points.size()));
    const kel::Utf8String back(wide);
    FUZZ_CHECK(back.Length() == size && (size == 0 || std::memcmp(back.CStr(), begin, size) == 0));
  } catch (const kel::exception::InvalidSequence&) {
    FUZZ_CHECK(!valid);
  }

  // The comparison walk over the two halves, both ways round: opposite signs.
  const char* middle = begin + size / 2;
  try {
    const int32_t ab = kel::CompareUtf8Range(begin, middle, middle, end);
    const int32_t ba = kel::CompareUtf8Range(middle, end, begin, middle);
    FUZZ_CHECK((ab < 0) == (ba > 0) && (ab == 0) == (ba == 0));
    const int32_t abNoCase = kel::CompareUtf8RangeNoCase(begin, middle, middle, end);
    const int32_t baNoCase = kel::CompareUtf8RangeNoCase(middle, end, begin, middle);
    FUZZ_CHECK((abNoCase < 0) == (baNoCase > 0) && (abNoCase == 0) == (baNoCase == 0));
    FUZZ_CHECK(kel::CompareUtf8Range(begin, end, begin, end) == 0);
  } catch (const kel::exception::InvalidSequence&) {
  }
  return 0;
}
