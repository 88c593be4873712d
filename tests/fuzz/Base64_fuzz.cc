// Both base64 decoders and the decoded-size rule on arbitrary text, each
// writing into a heap block of exactly the size it was promised, so that a
// byte written past it is caught. Decoding what the encoder wrote must give
// the bytes back in both codecs.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "authsvc/Base64.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

// A block of exactly n bytes (one when n is 0, with [Get(), Get()) empty).
struct Block {
  explicit Block(size_t n) : bytes(new char[n == 0 ? 1 : n]) {}
  char* Get() { return bytes.get(); }
  std::unique_ptr<char[]> bytes;
};

void CheckStandard(const char* begin, const char* end) {
  const size_t bound = authsvc::Base64DecodeStandardBound(begin, end);
  FUZZ_CHECK(bound == static_cast<size_t>(end - begin) / 4 * 3);
  Block out(bound);
  const int count = authsvc::Base64DecodeStandard(begin, end, out.Get());
  FUZZ_CHECK(count >= -1 && count <= static_cast<int>(bound));
}

// Returns the decoded bytes, or false when the range decoder refuses the text.
bool CheckRange(const char* begin, const char* end, bool urlSafe, std::string* bytes) {
  const uint32_t length = authsvc::Base64DecodedLength(begin, end);
  const size_t n = static_cast<size_t>(end - begin);
  if (n == 0) FUZZ_CHECK(length == 0);
  if (length != UINT32_C(0xFFFFFFFF)) FUZZ_CHECK(length <= n / 4 * 3);

  // Exactly the promised size, then one byte less: the short output must be
  // refused without a write past it.
  const size_t size = length == UINT32_C(0xFFFFFFFF) ? n : length;
  Block out(size);
  const int result = authsvc::Base64DecodeRange(begin, end, out.Get(), out.Get() + size, urlSafe);
  if (result == 0) {
    FUZZ_CHECK(length != UINT32_C(0xFFFFFFFF) && length != 0);
    if (size > 0) {
      Block shorter(size - 1);
      FUZZ_CHECK(authsvc::Base64DecodeRange(begin, end, shorter.Get(), shorter.Get() + (size - 1),
                                            urlSafe) == -1);
    }
  }

  const std::string text(begin, n);
  const std::string decoded = authsvc::Base64Decode(text, urlSafe);
  if (result == 0) {
    FUZZ_CHECK(decoded.size() == size && std::memcmp(decoded.data(), out.Get(), size) == 0);
  } else {
    FUZZ_CHECK(decoded.empty());
  }
  if (result == 0) *bytes = decoded;
  return result == 0;
}

void CheckRoundTrip(const std::string& bytes, bool urlSafe) {
  const std::string text = authsvc::Base64Encode(bytes.data(), bytes.size(), urlSafe);
  const char* begin = text.data();
  const char* end = begin + text.size();
  FUZZ_CHECK(text.size() ==
             authsvc::Base64EncodedLength(bytes.data(), bytes.data() + bytes.size()));
  FUZZ_CHECK(authsvc::Base64Decode(text, urlSafe) == bytes);
  FUZZ_CHECK(authsvc::Base64DecodedLength(begin, end) == bytes.size());
  if (!urlSafe) {
    Block out(authsvc::Base64DecodeStandardBound(begin, end));
    const int count = authsvc::Base64DecodeStandard(begin, end, out.Get());
    FUZZ_CHECK(count == static_cast<int>(bytes.size()));
    FUZZ_CHECK(std::memcmp(out.Get(), bytes.data(), bytes.size()) == 0);
  }
  // A canonical text decodes in the other alphabet only when it holds
  // neither of the two characters that differ.
  if (text.find_first_of(urlSafe ? "-_" : "+/") == std::string::npos) {
    FUZZ_CHECK(authsvc::Base64Decode(text, !urlSafe) == bytes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The text in a block of its own size, so that a read past it is caught.
  Block input(size);
  if (size != 0) std::memcpy(input.Get(), data, size);
  const char* begin = input.Get();
  const char* end = begin + size;

  CheckStandard(begin, end);
  std::string bytes;
  if (CheckRange(begin, end, false, &bytes)) CheckRoundTrip(bytes, false);
  if (CheckRange(begin, end, true, &bytes)) CheckRoundTrip(bytes, true);
  // Any bytes encode; the text decodes back to them.
  CheckRoundTrip(std::string(begin, size), false);
  CheckRoundTrip(std::string(begin, size), true);
  return 0;
}
