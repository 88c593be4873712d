// Checked conversions between signed and unsigned 32-bit integers.
//
// A value that does not fit raises halden::kel::exception::OutOfRange,
// recorded as "NumericCast.h" with the line of the check. Stateless.
#ifndef HALDEN_FOUNDATION_NUMERICCAST_H_
#define HALDEN_FOUNDATION_NUMERICCAST_H_

#include <cstdint>

namespace halden {
namespace kel {

namespace internal {
// Raises OutOfRange recorded as "NumericCast.h", line `line`.
[[noreturn]] void RaiseNumericCastOverflow(int32_t line);
}  // namespace internal

// NumericCast<uint32_t>(int32_t) raises (line 92) for a negative value;
// NumericCast<int32_t>(uint32_t) raises (line 112) above 0x7FFFFFFF.
template <typename To, typename From>
To NumericCast(From value);

template <>
inline uint32_t NumericCast<uint32_t, int32_t>(int32_t value) {
  if (value < 0) internal::RaiseNumericCastOverflow(92);
  return static_cast<uint32_t>(value);
}

template <>
inline int32_t NumericCast<int32_t, uint32_t>(uint32_t value) {
  if (value > UINT32_C(0x7FFFFFFF)) internal::RaiseNumericCastOverflow(112);
  return static_cast<int32_t>(value);
}

}  // namespace kel
}  // namespace halden

#endif  // HALDEN_FOUNDATION_NUMERICCAST_H_
