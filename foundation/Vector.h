// A growable array over one C-heap block.
//
// Not synchronised: its owner serialises access. Storage comes from Allocate
// and goes back through Free; a push onto a full vector moves the elements
// into a new block of 2 * capacity + 1 slots. Element counts are 32-bit.
//
// Layout, shared with other binaries (three pointers, nothing else):
//   T* begin | T* end | T* capacityEnd   (all null: no storage)
#ifndef HALDEN_FOUNDATION_VECTOR_H_
#define HALDEN_FOUNDATION_VECTOR_H_

#include <cstdint>
#include <new>

#include "foundation/Memory.h"
#include "foundation/SafeInteger.h"

namespace halden {
namespace kel {

namespace internal {
// Raises OutOfRange recorded as "Vector.h", line 762.
[[noreturn]] void RaiseVectorIndexOutOfRange();
}  // namespace internal

template <typename T>
class Vector {
 public:
  // Copies are exact-size (capacity == count); assignment copies and swaps.
  Vector(const Vector& other) : begin_(nullptr), end_(nullptr), capacityEnd_(nullptr) {
    uint32_t k = other.Count();
    if (k == 0) return;
    T* block =
        static_cast<T*>(Allocate(SafeInteger::Multiply(k, static_cast<uint32_t>(sizeof(T)))));
    try {
      CopyInto(block, other.begin_, other.end_);
    } catch (...) {
      Free(block);
      throw;
    }
    begin_ = block;
    end_ = block + k;
    capacityEnd_ = block + k;
  }
  Vector& operator=(const Vector& other) {
    if (&other != this) {
      Vector copy(other);
      Swap(copy);
    }
    return *this;
  }

  Vector() : begin_(nullptr), end_(nullptr), capacityEnd_(nullptr) {}
  ~Vector() {
    for (T* p = begin_; p != end_; ++p) p->~T();
    if (begin_ != nullptr) Free(begin_);
  }

  uint32_t Count() const { return static_cast<uint32_t>(end_ - begin_); }
  uint32_t Capacity() const { return static_cast<uint32_t>(capacityEnd_ - begin_); }
  T* Begin() { return begin_; }
  const T* Begin() const { return begin_; }
  T* End() { return end_; }
  const T* End() const { return end_; }

  // The capacity of the next block: 2 * capacity + 1.
  uint32_t GetGrownCapacity() const { return SafeInteger::Add(2 * Capacity(), 1); }

  // Appends a copy of value (which may be an element of this vector). On any
  // raise the vector is left as it was.
  void PushBack(const T& value) {
    if (end_ != capacityEnd_) {
      new (end_) T(value);
      ++end_;
      return;
    }
    uint32_t n = GetGrownCapacity();
    T* block =
        static_cast<T*>(Allocate(SafeInteger::Multiply(n, static_cast<uint32_t>(sizeof(T)))));
    T* built = block;
    try {
      built = CopyInto(block, begin_, end_);
      new (built) T(value);
    } catch (...) {
      for (T* p = block; p != built; ++p) p->~T();
      Free(block);
      throw;
    }
    T* oldBegin = begin_;
    T* oldEnd = end_;
    uint32_t count = Count();
    begin_ = block;
    end_ = block + count + 1;
    capacityEnd_ = block + n;
    for (T* p = oldBegin; p != oldEnd; ++p) p->~T();
    Free(oldBegin);
  }

  // REQUIRES nothing: an index not below the count raises OutOfRange.
  T& operator[](uint32_t i) {
    if (i >= Count()) internal::RaiseVectorIndexOutOfRange();
    return begin_[i];
  }
  const T& operator[](uint32_t i) const {
    if (i >= Count()) internal::RaiseVectorIndexOutOfRange();
    return begin_[i];
  }

  // The detail-list form of foundation/serialized_forms.md; defined for
  // Vector<StatusEntry> only (foundation/StatusSerialize.cc, declared in
  // foundation/Status.h).
  uint32_t GetSerializedSize() const;
  void Serialize(char** cursor, const char* end) const;
  void Deserialize(const char** cursor, const void* end);

  void Swap(Vector& other) {
    T* b = begin_;
    T* e = end_;
    T* c = capacityEnd_;
    begin_ = other.begin_;
    end_ = other.end_;
    capacityEnd_ = other.capacityEnd_;
    other.begin_ = b;
    other.end_ = e;
    other.capacityEnd_ = c;
  }

 private:
  // Copy-constructs [first, last) into raw storage at `to`; answers the end
  // of what was built. On a raise destroys what it built and rethrows.
  static T* CopyInto(T* to, const T* first, const T* last) {
    T* p = to;
    try {
      for (; first != last; ++first, ++p) new (p) T(*first);
    } catch (...) {
      for (T* q = to; q != p; ++q) q->~T();
      throw;
    }
    return p;
  }

  T* begin_;
  T* end_;
  T* capacityEnd_;
};

}  // namespace kel
}  // namespace halden

#endif  // HALDEN_FOUNDATION_VECTOR_H_
