// Text that holds a secret (credential text, the store file's text, XML that
// carries credentials): a std::basic_string whose every block is wiped before
// it goes back to the heap, when the string is destroyed or grows into a new
// block alike. Header only, over Crypto++'s wipe, so that any part of the
// platform can use it.
#ifndef HALDEN_PLATFORM_HALDENAUTH_SECRETSTRING_H_
#define HALDEN_PLATFORM_HALDENAUTH_SECRETSTRING_H_

#include <crypto++/misc.h>

#include <cstddef>
#include <memory>
#include <string>

namespace haldenauth {

// std::allocator, except that deallocate wipes the block first with a wipe
// the compiler keeps. Stateless: any two compare equal.
template <class T>
struct WipingAllocator {
  using value_type = T;

  WipingAllocator() noexcept = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}  // NOLINT: conversion as std::allocator

  T* allocate(size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, size_t n) noexcept {
    CryptoPP::SecureWipeBuffer(reinterpret_cast<CryptoPP::byte*>(p), n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
};

template <class T, class U>
bool operator==(const WipingAllocator<T>&, const WipingAllocator<U>&) noexcept {
  return true;
}
template <class T, class U>
bool operator!=(const WipingAllocator<T>&, const WipingAllocator<U>&) noexcept {
  return false;
}

// The short-string buffer of libstdc++ keeps up to 15 characters inside the
// string object itself; a credential text is always longer, so its
// characters live in a block of the allocator.
using SecretString = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

}  // namespace haldenauth

#endif  // HALDEN_PLATFORM_HALDENAUTH_SECRETSTRING_H_
