// C-heap memory helpers.
//
// Every block of the foundation comes from the C heap through Allocate or
// Reallocate and goes back through Free, so a block may be released by a
// module other than the one that allocated it. Thread-safe as the C heap is.
#ifndef HALDEN_FOUNDATION_MEMORY_H_
#define HALDEN_FOUNDATION_MEMORY_H_

#include <cstddef>

namespace halden {
namespace kel {

// Returns malloc(n); raises std::bad_alloc when malloc answers null.
void* Allocate(size_t n);

// Returns realloc(p, n). With n != 0 a null answer raises std::bad_alloc and
// the old block stays valid and owned by the caller. With n == 0 whatever
// realloc answers is passed back and nothing is raised.
void* Reallocate(void* p, size_t n);

// Returns malloc(n), or null on failure.
[[nodiscard]] void* Malloc(size_t n);

// Returns realloc(p, n), or null on failure (the old block then stays valid).
[[nodiscard]] void* Realloc(void* p, size_t n);

// Frees p; does nothing when p is null.
void Free(void* p);

}  // namespace kel
}  // namespace halden

#endif  // HALDEN_FOUNDATION_MEMORY_H_
