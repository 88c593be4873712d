// Splits a fuzzer's input into the pieces a target needs, in a form that
// stays readable in the seed files: a piece ends at a backslash followed by
// any byte but a backslash (both are consumed), and "\\" inside a piece
// stands for one backslash. So "alice\|s3cret\|" holds the pieces "alice"
// and "s3cret". Missing pieces are empty; missing bytes are 0.
#ifndef HALDEN_TESTS_FUZZ_FUZZINPUT_H_
#define HALDEN_TESTS_FUZZ_FUZZINPUT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sanitizer/asan_interface.h>

namespace fuzz {

// True when all n bytes at p may be read: inside one live heap block, or
// memory that ASan does not watch.
inline bool Readable(const void* p, size_t n) {
  return n == 0 || __asan_region_is_poisoned(const_cast<void*>(p), n) == nullptr;
}

class FuzzInput {
 public:
  FuzzInput(const FuzzInput&) = delete;
  FuzzInput& operator=(const FuzzInput&) = delete;

  FuzzInput(const uint8_t* data, size_t size)
      : p_(reinterpret_cast<const char*>(data)), end_(p_ + size) {}

  bool Empty() const { return p_ == end_; }

  // The next byte as it stands (no escaping), or 0 when none is left.
  uint8_t Byte() { return p_ == end_ ? 0 : static_cast<uint8_t>(*p_++); }

  // The next piece (see above); the rest of the input when no piece end follows.
  std::string Piece() {
    std::string piece;
    while (p_ != end_) {
      const char c = *p_++;
      if (c != '\\') {
        piece.push_back(c);
        continue;
      }
      if (p_ == end_) break;
      const char next = *p_++;
      if (next != '\\') break;
      piece.push_back('\\');
    }
    return piece;
  }

  // All bytes not yet consumed, unescaped.
  std::string Rest() {
    std::string rest(p_, end_);
    p_ = end_;
    return rest;
  }

 private:
  const char* p_;
  const char* end_;
};

}  // namespace fuzz

// A broken property: report it and abort, which libFuzzer counts as a crash.
#define FUZZ_CHECK(cond)                                                               \
  do {                                                                                 \
    if (!(cond)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                    \
    }                                                                                  \
  } while (0)

#endif  // HALDEN_TESTS_FUZZ_FUZZINPUT_H_
