/*
 * Implements a growable byte buffer whose bytes sit in a reference-counted block that assigned
 * copies share until one of them changes it. A null block stands for an empty buffer. Writers
 * compute the size they need, copy the source aside if it overlaps their own block, and then call
 * MakePrivate, which creates, clones or enlarges the block. The same content can be written to and
 * read from a flat span or a ring as a 4-byte length followed by the bytes; the caller's cursor
 * moves only once the whole transfer has succeeded.
 */
#include "foundation/AutoBuffer.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

#include "foundation/Exception.h"
#include "foundation/Memory.h"
#include "foundation/SafeInteger.h"

namespace halden {
namespace kel {

namespace {

constexpr const char* kUnit = "AutoBuffer";
constexpr int32_t kRingOverflowLine = 507;
constexpr int32_t kRingLengthLine = 550;
constexpr int32_t kRingTooSmallLine = 582;

// The bytes in [from, to); 0 when to is not after from. 64-bit, so that no
// length plus a header can wrap on either target.
uint64_t Distance(const char* from, const char* to) {
  // std::less orders pointers even when they belong to different objects, where a plain < gives no
  // dependable answer.
  return std::less<const char*>()(from, to) ? static_cast<uint64_t>(to - from) : 0;
}

bool IsInRing(const char* first, const char* last, const char* at) {
  const std::less<const char*> less;
  // last itself is outside the ring, which is why the ring functions turn a cursor that reaches it
  // back to first.
  return !less(at, first) && less(at, last);
}

// Steps the ring cursor by one, wrapping at last.
template <typename Pointer>
void Step(Pointer first, Pointer last, Pointer* at) {
  if (++*at == last) *at = first;
}

}  // namespace

namespace internal {

uint32_t GetAppendCapacity(uint32_t needed) {
  // A tenth of the size keeps repeated appends from reallocating each time, and 128 is the floor:
  // 1000 needed gives 1128, 5000 gives 5500.
  const uint32_t slack = std::max<uint32_t>(128, needed / 10);
  // Compared by subtraction, so that the test cannot wrap; near the 32-bit limit the slack is
  // dropped and the exact size is returned.
  return slack > UINT32_C(0xFFFFFFFF) - needed ? needed : needed + slack;
}

}  // namespace internal

AutoBuffer::AutoBuffer(uint32_t capacity) : block_(NewBlock(capacity)) {}

AutoBuffer::AutoBuffer(ByteView bytes)
    : AutoBuffer(static_cast<const char*>(bytes.data), bytes.size) {}

AutoBuffer::AutoBuffer(const char* data, uint32_t length) : block_(nullptr) {
  if (length == 0) return;
  block_ = NewBlock(length);
  std::memcpy(block_->data, data, length);
  block_->end = block_->data + length;
}

AutoBuffer& AutoBuffer::operator=(const AutoBuffer& other) {
  // Buffers that already share a block need no change to its count. Past this test the blocks
  // differ, and other's own reference keeps its block alive during Release().
  if (this == &other || block_ == other.block_) return *this;
  Release();
  block_ = other.block_;
  if (block_ != nullptr) block_->references.Increment();
  return *this;
}

AutoBuffer& AutoBuffer::operator=(AutoBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    // The reference itself moves over, so the count is not touched.
    block_ = other.block_;
    other.block_ = nullptr;
  }
  return *this;
}

// Makes two allocations, the header and then the bytes, and frees the header if the second one
// throws. A capacity of 0 leaves the data pointer null. Callers store the result without
// incrementing its count.
AutoBuffer::Block* AutoBuffer::NewBlock(uint32_t capacity) {
  void* raw = Allocate(sizeof(Block));
  char* data = nullptr;
  if (capacity != 0) {
    try {
      data = static_cast<char*>(Allocate(capacity));
    } catch (...) {
      Free(raw);
      throw;
    }
  }
  return new (raw) Block(data, capacity);
}

void AutoBuffer::DropBlock(Block* block) {
  // The decrement orders every sharer's use of the bytes before the free.
  if (block->references.Decrement() != 0) return;
  Free(block->data);
  // The block was built by placement new in raw memory, so its destructor is called by hand, after
  // its data pointer has been used and before its memory goes.
  block->~Block();
  Free(block);
}

void AutoBuffer::Release() {
  Block* block = block_;
  block_ = nullptr;
  if (block != nullptr) DropBlock(block);
}

void AutoBuffer::Swap(AutoBuffer& other) noexcept {
  Block* block = block_;
  block_ = other.block_;
  other.block_ = block;
}

char* AutoBuffer::MutableData() {
  if (block_ == nullptr) return nullptr;
  // Detaches from other sharers without growing. Write through the returned pointer only until
  // this buffer is next shared or its block replaced.
  MakePrivate(0);
  return block_->data;
}

uint32_t AutoBuffer::GetSerializedSize() const { return SafeInteger::Add(Size(), 4); }

uint32_t AutoBuffer::GetPrivateCapacity() const {
  if (block_ == nullptr) return 0;
  // A shared block counts for its size only, because its spare room cannot be written. With 10
  // bytes used of 1000, appending 5 to a shared buffer clones it at 15 + 128 = 143.
  return IsShared() ? Size() : block_->capacity;
}

// Afterwards the block belongs to this buffer alone, holds the same bytes and has at least the
// given capacity. Passing 0 asks for ownership without growth; the capacity of an unshared block
// is never reduced.
void AutoBuffer::MakePrivate(uint32_t capacity) {
  if (block_ == nullptr) {
    block_ = NewBlock(capacity);
    return;
  }
  // A holder that reads a count of 1 may write at once: the other sharers'
  // decrements ordered their reads of the bytes before that read.
  if (IsShared()) {
    const uint32_t size = Size();
    Block* copy = NewBlock(std::max(size, capacity));
    if (size != 0) std::memcpy(copy->data, block_->data, size);
    copy->end = copy->data + size;
    Block* old = block_;
    block_ = copy;
    // Dropped only after the copy is in place, so a failed allocation changes nothing. It goes
    // through DropBlock because the other sharers may have let go meanwhile, leaving this the last
    // reference.
    DropBlock(old);
    return;
  }
  if (capacity <= block_->capacity) return;
  const uint32_t size = Size();
  // Pointers change only once the reallocation has succeeded.
  char* data = static_cast<char*>(Reallocate(block_->data, capacity));
  block_->data = data;
  block_->capacity = capacity;
  block_->end = data + size;
}

bool AutoBuffer::Overlaps(const void* p, uint32_t n) const {
  if (block_ == nullptr || block_->capacity == 0 || n == 0) return false;
  const char* begin = static_cast<const char*>(p);
  const std::less<const char*> less;
  // [begin, begin + n) meets [data, data + capacity). begin + n is not
  // formed: a pointer from elsewhere need not have n bytes after it.
  if (!less(begin, block_->data + block_->capacity)) return false;
  // The second test catches a range that starts before the block and runs into it: starting 10
  // bytes ahead, n = 11 overlaps and n = 10 only touches.
  return !less(begin, block_->data) || Distance(begin, block_->data) < n;
}

void AutoBuffer::Reserve(uint32_t n) {
  if (n == 0 || Capacity() >= n) return;
  MakePrivate(n);
}

void AutoBuffer::GrowSize(uint32_t n) {
  const uint32_t needed = SafeInteger::Add(Size(), n);
  // Grows to the exact size, without the slack that Append adds. The new bytes are not initialized
  // here.
  MakePrivate(GetPrivateCapacity() < needed ? needed : 0);
  block_->end += n;
}

void AutoBuffer::ShrinkSize(uint32_t n) {
  if (n == 0) return;
  // Checked before MakePrivate, so a refused call neither clones nor changes the buffer.
  if (n > Size()) Raise(exception::OutOfRange(), __LINE__, kUnit);
  MakePrivate(0);
  block_->end -= n;
}

void AutoBuffer::Clear() {
  if (Size() == 0) return;
  // Cloning bytes only to discard them would be wasted work, so a shared block is just let go; an
  // unshared one keeps its capacity for reuse.
  if (IsShared()) {
    Release();
    return;
  }
  block_->end = block_->data;
}

void AutoBuffer::Append(const char* data, uint32_t length) {
  if (length == 0) return;
  const uint32_t needed = SafeInteger::Add(Size(), length);
  if (Overlaps(data, length)) {
    // Growing may move the source: append from a copy of it.
    const AutoBuffer source(data, length);
    // The copy has a block of its own, so this call finds no overlap and the recursion stops after
    // one level.
    Append(source.Data(), length);
    return;
  }
  MakePrivate(GetPrivateCapacity() < needed ? internal::GetAppendCapacity(needed) : 0);
  std::memcpy(block_->end, data, length);
  block_->end += length;
}

void AutoBuffer::AppendReversed(const char* data, uint32_t length) {
  if (length == 0) return;
  const uint32_t needed = SafeInteger::Add(Size(), length);
  if (Overlaps(data, length)) {
    const AutoBuffer source(data, length);
    AppendReversed(source.Data(), length);
    return;
  }
  MakePrivate(GetPrivateCapacity() < needed ? internal::GetAppendCapacity(needed) : 0);
  // The last source byte lands first: "abc" is appended as "cba". reverse_copy needs separate
  // ranges, another reason for the overlap test above.
  std::reverse_copy(data, data + length, block_->end);
  block_->end += length;
}

void AutoBuffer::WriteAt(uint32_t offset, const void* data, uint32_t length) {
  const uint32_t needed = SafeInteger::Add(offset, length);
  if (Overlaps(data, length)) {
    const AutoBuffer source(static_cast<const char*>(data), length);
    WriteAt(offset, source.Data(), length);
    return;
  }
  MakePrivate(GetPrivateCapacity() < needed ? internal::GetAppendCapacity(needed) : 0);
  if (length != 0) std::memcpy(block_->data + offset, data, length);
}

void AutoBuffer::Assign(ByteView bytes) {
  // Built aside, so that a view of this buffer stays valid while it is read
  // and a failure leaves the buffer as it was.
  AutoBuffer copy;
  copy.Append(static_cast<const char*>(bytes.data), bytes.size);
  Swap(copy);
}

void AutoBuffer::Replace(const char* first, uint32_t firstLength, const char* second,
                         uint32_t secondLength) {
  const uint32_t length = SafeInteger::Add(firstLength, secondLength);
  // The fresh buffer shares nothing and overlaps neither source, so the inner call takes the
  // direct path below. The old contents stay readable until the swap.
  if (IsShared() || Overlaps(first, firstLength) || Overlaps(second, secondLength)) {
    AutoBuffer copy;
    copy.Replace(first, firstLength, second, secondLength);
    Swap(copy);
    return;
  }
  // Room for both parts is obtained before the old contents are cleared, so an allocation failure
  // leaves them in place.
  Reserve(length);
  Clear();
  Append(first, firstLength);
  Append(second, secondLength);
}

int32_t AutoBuffer::Compare(ByteView a, ByteView b) {
  const uint32_t common = std::min(a.size, b.size);
  if (common != 0) {
    const int order = std::memcmp(a.data, b.data, common);
    // Bytes compare as unsigned and the result is reduced to -1, 0 or 1. When the common part is
    // equal the shorter view comes first, so "ab" precedes "abc".
    if (order != 0) return order < 0 ? -1 : 1;
  }
  if (a.size == b.size) return 0;
  return a.size < b.size ? -1 : 1;
}

void AutoBuffer::WriteTo(char** cursor, const char* end) const {
  const uint32_t size = Size();
  // Added in 64 bits, since a size near the 32-bit limit plus 4 would wrap and pass the test.
  if (Distance(*cursor, end) < static_cast<uint64_t>(size) + 4) throw exception::BufferOverflow();
  char* at = *cursor;
  std::memcpy(at, &size, 4);
  if (size != 0) std::memcpy(at + 4, block_->data, size);
  *cursor = at + 4 + size;
}

uint32_t AutoBuffer::ReadFrom(const char** cursor, const char* end) {
  const char* at = *cursor;
  const uint64_t available = Distance(at, end);
  if (available < 4) throw exception::DeserializationError();
  uint32_t length;
  std::memcpy(&length, at, 4);
  // available is at least 4 here, so the subtraction cannot wrap whatever length was read.
  if (available - 4 < length) throw exception::DeserializationError();
  Replace(at + 4, length, nullptr, 0);
  *cursor = at + 4 + length;
  return length;
}

void AutoBuffer::WriteToRing(char* first, char* last, char** cursor) const {
  const uint32_t size = Size();
  const uint64_t ring = Distance(first, last);
  if (ring < static_cast<uint64_t>(size) + 4)
    Raise(exception::BufferOverflow(), kRingOverflowLine, kUnit);
  char* at = *cursor;
  if (!IsInRing(first, last, at)) Raise(exception::InvalidArgument(), __LINE__, kUnit);
  // Low byte first on any host, 0x01020304 going out as 04 03 02 01, whereas WriteTo copies the
  // length in the host's own order.
  const unsigned char length[4] = {
      static_cast<unsigned char>(size), static_cast<unsigned char>(size >> 8),
      static_cast<unsigned char>(size >> 16), static_cast<unsigned char>(size >> 24)};
  const char* content = Data();
  if (Distance(at, last) >= static_cast<uint64_t>(size) + 4) {
    std::memcpy(at, length, 4);
    if (size != 0) std::memcpy(at + 4, content, size);
    at += 4 + static_cast<size_t>(size);
    if (at == last) at = first;
  } else {
    // Written bytewise because the length itself may straddle the end. In a 10-byte ring with the
    // cursor at 8 and 5 bytes of content, it fills 8, 9, 0 and 1, the content fills 2 to 6 and the
    // cursor ends at 7.
    for (unsigned char byte : length) {
      *at = static_cast<char>(byte);
      Step(first, last, &at);
    }
    const uint64_t room = Distance(at, last);
    if (room >= size) {
      if (size != 0) std::memcpy(at, content, size);
      at += size;
    } else {
      // Content that crosses the end is split. In a 10-byte ring with the cursor at 5 and 4 bytes
      // of content, the length takes 5 to 8, one byte goes to 9, three go to 0 to 2 and the cursor
      // ends at 3.
      const uint32_t head = static_cast<uint32_t>(room);
      std::memcpy(at, content, head);
      std::memcpy(first, content + head, size - head);
      at = first + (size - head);
    }
    if (at == last) at = first;
  }
  *cursor = at;
}

void AutoBuffer::ReadFromRing(const char* first, const char* last, const char** cursor) {
  const uint64_t ring = Distance(first, last);
  if (ring < 4) Raise(exception::DeserializationError(), kRingTooSmallLine, kUnit);
  const char* at = *cursor;
  if (!IsInRing(first, last, at)) Raise(exception::InvalidArgument(), __LINE__, kUnit);
  uint32_t length = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    // The cast to unsigned char stops bytes of 0x80 and above from being sign-extended over the
    // higher bits.
    length |= static_cast<uint32_t>(static_cast<unsigned char>(*at)) << shift;
    Step(first, last, &at);
  }
  // The length comes from the ring's data, so it is bounded before use; content that passes wraps
  // at most once and never reaches its own length bytes.
  if (ring < static_cast<uint64_t>(length) + 4) {
    Raise(exception::DeserializationError(), kRingLengthLine, kUnit);
  }
  const uint64_t room = Distance(at, last);
  if (room >= length) {
    Replace(at, length, nullptr, 0);
    at += length;
  } else {
    const uint32_t head = static_cast<uint32_t>(room);
    Replace(at, head, first, length - head);
    at = first + (length - head);
  }
  if (at == last) at = first;
  *cursor = at;
}

}  // namespace kel
}  // namespace halden
