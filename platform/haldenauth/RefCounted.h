// Reference counting of the library's objects. Internal to the library.
//
// RefCounted: an object with its own atomic count, which starts at 0 (a
// returned pointer carries no reference) and frees the object when Release
// brings it back to 0. Embedded: a part of another object (a root's database,
// an account's credential) whose references are its owner's.
#ifndef HALDEN_PLATFORM_HALDENAUTH_REFCOUNTED_H_
#define HALDEN_PLATFORM_HALDENAUTH_REFCOUNTED_H_

#include <atomic>
#include <cstdint>

#include "authsvc/authlib/AuthObject.h"

// Declares the copy and move operations of Class deleted: objects of the
// library are reached through pointers only.
#define HALDENAUTH_NO_COPY(Class)          \
  Class(const Class&) = delete;            \
  Class& operator=(const Class&) = delete; \
  Class(Class&&) = delete;                 \
  Class& operator=(Class&&) = delete

// Defines the empty operation of virtual slot n.
#define HALDENAUTH_RESERVED(n) \
  void Reserved##n() override {}

namespace haldenauth {

template <typename Derived, typename Interface>
class RefCounted : public Interface {
 public:
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;
  RefCounted(RefCounted&&) = delete;
  RefCounted& operator=(RefCounted&&) = delete;

  uint32_t AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // A Release without a reference (count 0) is a caller's fault; it is
  // ignored rather than freeing the object twice.
  uint32_t Release() override {
    uint32_t count = count_.load(std::memory_order_relaxed);
    do {
      if (count == 0) return 0;
    } while (!count_.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel,
                                           std::memory_order_relaxed));
    if (count == 1) delete static_cast<Derived*>(this);
    return count - 1;
  }

 protected:
  RefCounted() : count_(0) {}
  ~RefCounted() = default;

 private:
  std::atomic<uint32_t> count_;
};

template <typename Interface>
class Embedded : public Interface {
 public:
  Embedded(const Embedded&) = delete;
  Embedded& operator=(const Embedded&) = delete;
  Embedded(Embedded&&) = delete;
  Embedded& operator=(Embedded&&) = delete;

  uint32_t AddRef() override { return owner_->AddRef(); }
  uint32_t Release() override { return owner_->Release(); }
  uint32_t Serialize(char**, char*) override { return 0; }

 protected:
  explicit Embedded(authlib::AuthObject* owner) : owner_(owner) {}
  ~Embedded() = default;

 private:
  authlib::AuthObject* const owner_;
};

}  // namespace haldenauth

#endif  // HALDEN_PLATFORM_HALDENAUTH_REFCOUNTED_H_
