// Internal helpers of the binary forms (StringSerialize.cc, StatusSerialize.cc):
// room checks, the raises without location, and u32 fields in host order.
#ifndef HALDEN_FOUNDATION_SERIALIZEDFORM_H_
#define HALDEN_FOUNDATION_SERIALIZEDFORM_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace halden {
namespace kel {
namespace internal {

// The smallest forms: a u32 field, and a status entry (code and an absent
// message).
constexpr uint32_t kFieldBytes = 4;
constexpr uint32_t kSmallestEntryBytes = 8;

// Raise BufferOverflow / DeserializationError with line 0 and no file.
[[noreturn]] void RaiseBufferOverflow();
[[noreturn]] void RaiseDeserializationError();

// The bytes from p to end; 0 when p is at or past end.
inline size_t BytesLeft(const char* p, const void* end) {
  const char* e = static_cast<const char*>(end);
  return p < e ? static_cast<size_t>(e - p) : 0;
}

// Writers: at least k bytes must remain at p, else BufferOverflow.
inline void NeedRoom(const char* p, const char* end, uint32_t k) {
  if (BytesLeft(p, end) < k) RaiseBufferOverflow();
}

// Readers: at least k bytes must remain at p, else DeserializationError.
inline void NeedBytes(const char* p, const void* end, uint32_t k) {
  if (BytesLeft(p, end) < k) RaiseDeserializationError();
}

inline void StoreField(char* p, uint32_t v) { std::memcpy(p, &v, sizeof v); }

inline uint32_t LoadField(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace internal
}  // namespace kel
}  // namespace halden

#endif  // HALDEN_FOUNDATION_SERIALIZEDFORM_H_
