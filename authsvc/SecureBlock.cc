#include "authsvc/SecureBlock.h"

#include <cryptopp/misc.h>

#include "foundation/Memory.h"

namespace authsvc {
namespace internal {

void WipeBytes(void* p, size_t n) {
  if (p != nullptr && n != 0) CryptoPP::SecureWipeBuffer(static_cast<CryptoPP::byte*>(p), n);
}

void WipeAndFree(void* p, size_t n) {
  WipeBytes(p, n);
  halden::kel::Free(p);
}

}  // namespace internal
}  // namespace authsvc
