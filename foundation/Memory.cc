#include "foundation/Memory.h"

#include <cstdlib>
#include <new>

namespace halden {
namespace kel {

void* Allocate(size_t n) {
  void* p = std::malloc(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* Reallocate(void* p, size_t n) {
  void* q = std::realloc(p, n);
  if (q == nullptr && n != 0) throw std::bad_alloc();
  return q;
}

void* Malloc(size_t n) { return std::malloc(n); }

void* Realloc(void* p, size_t n) { return std::realloc(p, n); }

void Free(void* p) {
  if (p != nullptr) std::free(p);
}

}  // namespace kel
}  // namespace halden
