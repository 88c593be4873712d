// Internal helpers for memory that holds key material or plaintext.
//
// SecureBlock owns one C-heap block (halden::kel::Malloc / Free) and wipes it
// before it is freed, so secrets and plaintext copies never go back to the
// heap readable. Not thread-safe; each instance belongs to one caller.
#ifndef HALDEN_AUTHSVC_SECUREBLOCK_H_
#define HALDEN_AUTHSVC_SECUREBLOCK_H_

#include <cstddef>
#include <string>

#include "foundation/StringBase.h"

namespace authsvc {
namespace internal {

// Overwrites n bytes at p with zeros in a way the compiler keeps; null or
// n == 0 does nothing.
void WipeBytes(void* p, size_t n);

// Wipes n bytes at p, then releases p with halden::kel::Free (null ignored).
void WipeAndFree(void* p, size_t n);

// Wipes the whole block of `text`: every character up to its capacity and
// the terminator, so nothing of an earlier, longer text survives either. The
// length stays; the text reads as NULs afterwards. For a string that held a
// secret and is about to go.
inline void WipeStorage(halden::kel::LocaleString& text) {
  WipeBytes(text.Begin(), static_cast<size_t>(text.Capacity()) + 1);
}

// Wipes the characters of a std::string that held a secret; its length
// stays. (Its spare capacity is not touched.)
inline void WipeString(std::string& text) { WipeBytes(&text[0], text.size()); }

// Owns a block of `size` bytes that is wiped and freed on destruction.
class SecureBlock {
 public:
  SecureBlock(const SecureBlock&) = delete;
  SecureBlock& operator=(const SecureBlock&) = delete;

  SecureBlock() = default;
  SecureBlock(void* block, size_t size) : block_(block), size_(size) {}
  ~SecureBlock() { WipeAndFree(block_, size_); }

  void* Get() const { return block_; }
  size_t Size() const { return size_; }
  // Takes over `block`; the block held before is wiped and freed.
  void Reset(void* block, size_t size) {
    WipeAndFree(block_, size_);
    block_ = block;
    size_ = size;
  }
  // Hands the block to the caller, who then owns it.
  void* Release() {
    void* block = block_;
    block_ = nullptr;
    size_ = 0;
    return block;
  }

 private:
  void* block_ = nullptr;
  size_t size_ = 0;
};

}  // namespace internal
}  // namespace authsvc

#endif  // HALDEN_AUTHSVC_SECUREBLOCK_H_
