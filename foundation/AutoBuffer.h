// A growable byte buffer whose copies share one C-heap block until one of
// them writes, and the read-only byte view that it and the binary file take.
//
// Thread safety: distinct AutoBuffer objects that share a block may be used
// by different threads at once (the reference count is atomic and a writer
// makes a private copy before it writes); one object is used by one thread
// at a time. The serialized forms are described in buffer_formats.md.
#ifndef HALDEN_FOUNDATION_AUTOBUFFER_H_
#define HALDEN_FOUNDATION_AUTOBUFFER_H_

#include <cstddef>
#include <cstdint>

#include "foundation/osdep/AtomicInt32.h"

namespace halden {
namespace kel {

class AutoBuffer;

// Bytes owned by someone else; the bytes must outlive the view. A view of an
// empty buffer is null and 0.
//
// Layout: const void* data | uint32 size.
struct ByteView {
  ByteView(const ByteView&) = default;
  ByteView& operator=(const ByteView&) = default;
  ByteView(ByteView&&) = default;
  ByteView& operator=(ByteView&&) = default;

  ByteView() : data(nullptr), size(0) {}
  ByteView(const void* bytes, uint32_t length) : data(bytes), size(length) {}
  // The buffer's data pointer and size (null and 0 when it is empty). Valid
  // until the buffer is next changed or destroyed.
  ByteView(const AutoBuffer& buffer);  // NOLINT: a buffer is a view of its bytes

  const void* data;
  uint32_t size;
};

static_assert(offsetof(ByteView, data) == 0, "data first");
static_assert(offsetof(ByteView, size) == sizeof(void*), "size after data");
static_assert(sizeof(ByteView) == 2 * sizeof(void*), "pointer and size");

namespace internal {
// The capacity that a write needing `needed` bytes grows a short buffer to:
// needed + max(128, needed / 10), or needed alone when that sum would pass
// 32 bits.
uint32_t GetAppendCapacity(uint32_t needed);
}  // namespace internal

class AutoBuffer {
 public:
  // A copy shares the other's block (one atomic increment); a move takes it
  // and leaves the source empty.
  AutoBuffer(const AutoBuffer& other) : block_(other.block_) {
    if (block_ != nullptr) block_->references.Increment();
  }
  AutoBuffer& operator=(const AutoBuffer& other);
  AutoBuffer(AutoBuffer&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
  AutoBuffer& operator=(AutoBuffer&& other) noexcept;

  // An empty buffer: no block.
  AutoBuffer() : block_(nullptr) {}
  // A block of exactly `capacity` bytes (a block even for 0), size 0.
  explicit AutoBuffer(uint32_t capacity);
  // A private copy of the bytes, capacity exactly their size; no bytes give
  // an empty buffer.
  explicit AutoBuffer(ByteView bytes);
  AutoBuffer(const char* data, uint32_t length);
  ~AutoBuffer() { Release(); }

  // Drops this buffer's reference (the block is freed with the last one).
  // The buffer is empty afterwards.
  void Release();
  void Swap(AutoBuffer& other) noexcept;

  // The content, null when the buffer holds no bytes area. Read-only: the
  // block may be shared with other buffers.
  const char* Data() const { return block_ != nullptr ? block_->data : nullptr; }
  // The content for writing in place, after making the block private to
  // this buffer (null when there is no bytes area). The pointer is good for
  // writing until the buffer is next copied, changed or destroyed.
  char* MutableData();
  uint32_t Size() const {
    return block_ != nullptr ? static_cast<uint32_t>(block_->end - block_->data) : 0;
  }
  uint32_t Capacity() const { return block_ != nullptr ? block_->capacity : 0; }
  // The number of buffers sharing the block, 0 when empty. A snapshot: other
  // sharers may change it at any time.
  int32_t GetReferenceCount() const { return block_ != nullptr ? block_->references.Get() : 0; }
  // The size of the flat form: 4 + Size(). Raises OutOfRange when that
  // passes 32 bits.
  uint32_t GetSerializedSize() const;

  // Grows the bytes area to exactly n. Does nothing when n is 0 or the
  // capacity is already n or more (a shared block stays shared).
  void Reserve(uint32_t n);
  // Adds n uninitialised bytes at the end, growing the capacity to exactly
  // the new size when short. Raises OutOfRange ("SafeInteger.h", 125) when
  // the size would pass 32 bits; the content is then unchanged.
  void GrowSize(uint32_t n);
  // Drops the last n bytes; the capacity stays. Raises OutOfRange when n is
  // above the size (nothing changes).
  void ShrinkSize(uint32_t n);
  // Makes the size 0, keeping the bytes area; a shared buffer releases its
  // block instead (and becomes empty), leaving the bytes to the others.
  void Clear();
  // Appends the bytes; grows by a tenth, at least 128 bytes, when short.
  // `data` may point into this buffer. Raises OutOfRange when the size would
  // pass 32 bits, std::bad_alloc when memory runs out: the content is then
  // unchanged.
  void Append(const char* data, uint32_t length);
  // As Append, with the bytes in reverse order (the last source byte first).
  void AppendReversed(const char* data, uint32_t length);
  // Copies the bytes to [offset, offset + length) of the bytes area, growing
  // it as Append does; the size is not changed. Bytes written beyond the size
  // become content only through GrowSize. Raises as Append does.
  void WriteAt(uint32_t offset, const void* data, uint32_t length);
  // Replaces the content by a copy of the bytes (which may be this buffer's
  // own). On a raise the buffer is unchanged.
  void Assign(ByteView bytes);

  // -1, 0 or 1: the bytes compared as unsigned, then the shorter view is the
  // smaller.
  static int32_t Compare(ByteView a, ByteView b);
  static bool Less(const AutoBuffer& a, const AutoBuffer& b) { return Compare(a, b) < 0; }
  static bool Equal(const AutoBuffer& a, const AutoBuffer& b) { return Compare(a, b) == 0; }

  // Writes the flat form at *cursor and moves it past. Raises BufferOverflow
  // (no location) when fewer than 4 + Size() bytes lie before end; nothing is
  // then written.
  void WriteTo(char** cursor, const char* end) const;
  // Replaces the content by the flat record at *cursor, moves the cursor past
  // it and returns the record's length. Raises DeserializationError (no
  // location) when the record runs past end; buffer and cursor are then
  // unchanged.
  uint32_t ReadFrom(const char** cursor, const char* end);
  // Writes the ring form at *cursor inside the ring [first, last), wrapping
  // at last; the cursor ends just past the record (never on last). Raises
  // BufferOverflow when the record is longer than the ring, InvalidArgument
  // when *cursor is not inside it; nothing is then written.
  void WriteToRing(char* first, char* last, char** cursor) const;
  // Replaces the content by the ring record at *cursor and moves the cursor
  // past it, wrapping as the writer does. Raises DeserializationError when
  // the ring cannot hold a length or the record read, InvalidArgument when
  // *cursor is not inside it; buffer and cursor are then unchanged.
  void ReadFromRing(const char* first, const char* last, const char** cursor);

 private:
  // Layout (C heap, shared by every buffer holding it):
  //   AtomicInt32 references | char* data | uint32 capacity | char* end
  // data may be null while capacity is 0; size = end - data <= capacity.
  struct Block {
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    Block(Block&&) = delete;
    Block& operator=(Block&&) = delete;

    Block(char* bytes, uint32_t bytesCapacity)
        : references(1), data(bytes), capacity(bytesCapacity), end(bytes) {}
    ~Block() = default;

    osdep::AtomicInt32 references;
    char* data;
    uint32_t capacity;
    char* end;
  };
  static_assert(offsetof(Block, references) == 0, "count first");
  static_assert(offsetof(Block, data) == sizeof(void*), "data after the padded count");
  static_assert(offsetof(Block, capacity) == 2 * sizeof(void*), "capacity after data");
  static_assert(offsetof(Block, end) == 3 * sizeof(void*), "end after the padded capacity");
  static_assert(sizeof(Block) == 4 * sizeof(void*), "four pointer-sized slots");

  static Block* NewBlock(uint32_t capacity);
  static void DropBlock(Block* block);

  bool IsShared() const { return block_ != nullptr && block_->references.Get() != 1; }
  // The capacity this buffer would have once private: a shared block's copy
  // is exact-size.
  uint32_t GetPrivateCapacity() const;
  // Makes the block private to this buffer: a fresh block when empty, a copy
  // of the content when shared (capacity max(size, capacity)). A private
  // block is grown to `capacity` when short. The buffer is unchanged on a
  // raise.
  void MakePrivate(uint32_t capacity);
  // True when [p, p + n) touches this buffer's bytes area.
  bool Overlaps(const void* p, uint32_t n) const;
  // Reserve, Clear, then Append of the two pieces.
  void Replace(const char* first, uint32_t firstLength, const char* second, uint32_t secondLength);

  Block* block_;  // null: empty
};

static_assert(sizeof(AutoBuffer) == sizeof(void*), "a buffer is one pointer");

inline ByteView::ByteView(const AutoBuffer& buffer) : data(buffer.Data()), size(buffer.Size()) {}

}  // namespace kel
}  // namespace halden

#endif  // HALDEN_FOUNDATION_AUTOBUFFER_H_
