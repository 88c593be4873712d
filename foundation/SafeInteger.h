// Checked unsigned 32-bit size arithmetic.
//
// Every size the containers compute (a count plus the terminator, a count
// times an element size, a doubled capacity) goes through SafeInteger before
// memory is requested. Overflow raises halden::kel::exception::OutOfRange,
// recorded as "SafeInteger.h" with the line of the check. Stateless.
#ifndef HALDEN_FOUNDATION_SAFEINTEGER_H_
#define HALDEN_FOUNDATION_SAFEINTEGER_H_

#include <cstdint>

namespace halden {
namespace kel {

namespace internal {
// Raises OutOfRange recorded as "SafeInteger.h", line `line`.
[[noreturn]] void RaiseSafeIntegerOverflow(int32_t line);
}  // namespace internal

class SafeInteger {
 public:
  static constexpr int32_t kAddLine = 125;
  static constexpr int32_t kMultiplyLine = 163;
  static constexpr int32_t kDoubleLine = 194;

  // Returns a + b; raises OutOfRange (line 125) when the sum exceeds 32 bits.
  static uint32_t Add(uint32_t a, uint32_t b) {
    if (b > ~a) internal::RaiseSafeIntegerOverflow(kAddLine);
    return a + b;
  }

  // Returns count * size; raises OutOfRange (line 163) when the product
  // exceeds 32 bits.
  static uint32_t Multiply(uint32_t count, uint32_t size) {
    if (size != 0 && count > UINT32_C(0xFFFFFFFF) / size) {
      internal::RaiseSafeIntegerOverflow(kMultiplyLine);
    }
    return count * size;
  }

  // Returns 2 * a; raises OutOfRange (line 194) when a >= 0x80000000.
  static uint32_t Double(uint32_t a) {
    if (a >= UINT32_C(0x80000000)) internal::RaiseSafeIntegerOverflow(kDoubleLine);
    return a * 2;
  }
};

}  // namespace kel
}  // namespace halden

#endif  // HALDEN_FOUNDATION_SAFEINTEGER_H_
