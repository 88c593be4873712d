// A counted reference to an object of the authentication library.
//
// A RefPtr holds exactly one reference (AddRef) to the object it points to and
// gives it back (Release) when it is destroyed or reassigned; it never deletes
// the object. Building from a raw pointer always takes a new reference, so a
// pointer that a library call returns (which carries none) needs no extra step.
// No lock: one RefPtr belongs to one thread at a time, while the object's count
// is the library's and may be touched from many threads.
//
// Layout: one pointer, T* (null, or an object on which this holds a reference).
#ifndef HALDEN_AUTHSVC_REFPTR_H_
#define HALDEN_AUTHSVC_REFPTR_H_

namespace authsvc {

// T: an interface of the library (derived from authlib::AuthObject), or
// anything with AddRef() and Release().
template <typename T>
class RefPtr {
 public:
  // Copies take their own reference. Moves copy as well: a RefPtr never hands
  // its reference to another holder, so the source keeps what it holds.
  RefPtr(const RefPtr& other) : pointer_(AddRefIfNotNull(other.pointer_)) {}
  RefPtr(RefPtr&& other) : RefPtr(static_cast<const RefPtr&>(other)) {}
  // Copy and swap: the new reference is taken before the old one is given
  // back, so assigning a RefPtr to itself (or to one on the same object) never
  // lets the count pass through zero.
  RefPtr& operator=(const RefPtr& other) {
    RefPtr copy(other);
    Swap(copy);
    return *this;
  }
  RefPtr& operator=(RefPtr&& other) { return *this = static_cast<const RefPtr&>(other); }

  // A null pointer.
  RefPtr() : pointer_(nullptr) {}
  // Takes a reference on `pointer` when it is not null.
  explicit RefPtr(T* pointer) : pointer_(nullptr) { Attach(AddRefIfNotNull(pointer)); }
  // Gives the reference back when the pointer is not null.
  ~RefPtr() { ReleaseIfNotNull(); }

  // Holds `pointer` (one new reference when not null) and gives back the
  // reference held before, in this order: the raw pointer already held, or
  // null on a null RefPtr, is safe.
  RefPtr& operator=(T* pointer) {
    RefPtr other(pointer);
    Swap(other);
    return *this;
  }

  // Exchanges the two pointers; no count changes.
  void Swap(RefPtr& other) {
    T* held = pointer_;
    pointer_ = other.pointer_;
    other.pointer_ = held;
  }

  bool IsNull() const { return pointer_ == nullptr; }

  // The held pointer, without a reference for the caller.
  T* Get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  T& operator*() const { return *pointer_; }

 private:
  static T* AddRefIfNotNull(T* pointer) {
    if (pointer != nullptr) pointer->AddRef();
    return pointer;
  }
  // Stores `pointer` without taking a reference.
  void Attach(T* pointer) { pointer_ = pointer; }
  void ReleaseIfNotNull() {
    if (pointer_ != nullptr) pointer_->Release();
  }

  T* pointer_;
};

}  // namespace authsvc

#endif  // HALDEN_AUTHSVC_REFPTR_H_
