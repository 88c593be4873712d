/*
 * Checks AutoBuffer, a byte buffer whose copies share one reference-counted block until one of
 * them is written, and pins its growth rule, its flat and ring record forms and what its errors
 * report. Table-driven tests apply an operation to a small buffer, usually built by Make, and
 * compare the bytes through Content. The failure tests also check that the buffer, its sharers and
 * the caller's cursor keep their earlier state. Allocation failures come from the malloc wrappers,
 * which share one global countdown that RefuseAllocation sets and clears, so two such scopes
 * cannot overlap.
 */
#include "foundation/AutoBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Exception.h"

// Every malloc and realloc of the program passes through here (linked with
// --wrap=malloc,--wrap=realloc): a test can refuse the N-th one.
namespace {
// Constant-initialized, so mallocs made during program start already read 0. Atomic because the
// threads of the parallel test allocate at the same time.
std::atomic<int> g_allocationsUntilRefusal{0};  // 0: refuse nothing

// Takes one off the count per allocation and refuses the one that brings it from 1 to 0. With 2,
// the first call stores 1 and goes through, the second stores 0 and fails, and later calls find 0
// and go through.
bool RefuseThisAllocation() {
  int left = g_allocationsUntilRefusal.load();
  while (left > 0) {
    // A failed exchange reloads left, so the loop retries with the current count and two threads
    // cannot both take the same step.
    if (g_allocationsUntilRefusal.compare_exchange_weak(left, left - 1)) return left == 1;
  }
  return false;
}
}  // namespace

// With --wrap the linker sends references to malloc to __wrap_malloc and resolves __real_malloc to
// the actual malloc. Calling plain malloc inside the wrapper would recurse.
extern "C" void* __real_malloc(size_t n);
extern "C" void* __real_realloc(void* p, size_t n);
extern "C" void* __wrap_malloc(size_t n) {
  return RefuseThisAllocation() ? nullptr : __real_malloc(n);
}
// A refused realloc returns null without touching p, as the standard one does on failure: the old
// block stays valid and still belongs to the caller.
extern "C" void* __wrap_realloc(void* p, size_t n) {
  return RefuseThisAllocation() ? nullptr : __real_realloc(p, n);
}

namespace halden {
namespace kel {
namespace {

// Refuses the n-th C-heap allocation (malloc or realloc) from now on while
// in scope.
class RefuseAllocation {
 public:
  // A copy would clear the countdown on its own destruction, while the first object is still in
  // scope.
  RefuseAllocation(const RefuseAllocation&) = delete;
  RefuseAllocation& operator=(const RefuseAllocation&) = delete;

  explicit RefuseAllocation(int n) { g_allocationsUntilRefusal = n; }
  // Also disarms a countdown that fewer than n allocations have used up, so that it cannot hit a
  // later test.
  ~RefuseAllocation() { g_allocationsUntilRefusal = 0; }
};

// Data() can be null when the size is 0, so the empty case does not hand that pointer to
// std::string.
std::string Content(const AutoBuffer& buffer) {
  return buffer.Size() == 0 ? std::string() : std::string(buffer.Data(), buffer.Size());
}

// The capacity equals the size, 3 for "abc", so the next append has to reallocate. Several tests
// depend on that.
AutoBuffer Make(const std::string& bytes) {
  return AutoBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// The four bytes of n in host order.
std::string HostLength(uint32_t n) {
  char bytes[4];
  std::memcpy(bytes, &n, 4);
  return std::string(bytes, 4);
}

// The pointer is good only while the string lives. In Assign(View("bye")) the temporary string
// lasts until the full expression ends, after Assign has returned.
ByteView View(const std::string& bytes) {
  return ByteView(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

TEST(AutoBuffer, AppendCapacityAddsATenthAtLeast128) {
  struct Row {
    uint32_t needed;
    uint32_t capacity;
  };
  // The slack is the larger of 128 and a tenth of the need, rounded down: at 1280 both are 128,
  // and 2001 gets 200. 3904515723 + 390451572 is exactly 0xFFFFFFFF; with one byte more the sum
  // overflows, and the capacity is then just what is needed.
  const Row rows[] = {
      {1, 129},
      {10, 138},
      {1280, 1408},
      {2001, 2201},
      {UINT32_C(3904515723), UINT32_C(0xFFFFFFFF)},  // the slack just fits
      {UINT32_C(3904515724), UINT32_C(3904515724)},  // it would pass 32 bits
      {UINT32_C(0xFFFFFFFF), UINT32_C(0xFFFFFFFF)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.needed);
    EXPECT_EQ(internal::GetAppendCapacity(row.needed), row.capacity);
  }

  AutoBuffer buffer;
  buffer.Append("0123456789", 10);
  EXPECT_EQ(buffer.Capacity(), 138u);

  // Filling the given capacity does not enlarge the block. The next byte needs 2001, so the growth
  // rule gives 2201.
  AutoBuffer full(2000);
  full.GrowSize(2000);
  EXPECT_EQ(full.Capacity(), 2000u);
  full.Append("x", 1);
  EXPECT_EQ(full.Size(), 2001u);
  EXPECT_EQ(full.Capacity(), 2201u);
}

TEST(AutoBuffer, EmptyBufferHasNoBlockUntilOneIsNeeded) {
  // Zero-length writes, Clear, Reserve(0) and ShrinkSize(0) must not create a block, so the
  // reference count stays 0. The serialized size is still 4, for the length field alone.
  AutoBuffer buffer;
  buffer.Append("abc", 0);
  buffer.AppendReversed("abc", 0);
  buffer.Clear();
  buffer.Reserve(0);
  buffer.ShrinkSize(0);
  EXPECT_EQ(buffer.Data(), nullptr);
  EXPECT_EQ(buffer.GetReferenceCount(), 0);
  EXPECT_EQ(buffer.GetSerializedSize(), 4u);
  const ByteView view(buffer);
  EXPECT_EQ(view.data, nullptr);
  EXPECT_EQ(view.size, 0u);
  EXPECT_EQ(AutoBuffer(ByteView()).GetReferenceCount(), 0);

  buffer.GrowSize(0);  // a block of capacity 0
  EXPECT_EQ(buffer.GetReferenceCount(), 1);
  EXPECT_EQ(buffer.Capacity(), 0u);
  EXPECT_EQ(buffer.Data(), nullptr);

  // An explicit capacity of 0 makes a block too, unlike default construction.
  const AutoBuffer sized(0);
  EXPECT_EQ(sized.GetReferenceCount(), 1);
  const AutoBuffer exact(40);
  EXPECT_EQ(exact.Capacity(), 40u);
  EXPECT_EQ(exact.Size(), 0u);
}

// Each write, applied to a copy of "hello", must leave the original alone.
TEST(AutoBuffer, WriteToCopyLeavesOriginalUntouched) {
  struct Row {
    const char* name;
    std::function<void(AutoBuffer&)> write;
    std::string expected;
  };
  // Records for the two read rows: 4 length bytes plus 5 content bytes in the ring, 4 plus 4 in
  // the flat area. The lambdas read through a cursor of their own, so the records can be read from
  // their start.
  char ring[16] = {};
  char* ringCursor = ring;
  Make("ring!").WriteToRing(ring, ring + 16, &ringCursor);
  char flat[16];
  char* flatCursor = flat;
  Make("flat").WriteTo(&flatCursor, flat + 16);

  // GrowSize and ShrinkSize take a difference, not a new size: 5 + 1 makes byte 5 the new last
  // one, and 5 - 2 leaves "hel".
  const Row rows[] = {
      {"Append", [](AutoBuffer& b) { b.Append("!", 1); }, "hello!"},
      {"AppendReversed", [](AutoBuffer& b) { b.AppendReversed("ab", 2); }, "helloba"},
      {"WriteAt", [](AutoBuffer& b) { b.WriteAt(0, "J", 1); }, "Jello"},
      {"GrowSize",
       [](AutoBuffer& b) {
         b.GrowSize(1);
         b.MutableData()[5] = '?';
       },
       "hello?"},
      {"ShrinkSize", [](AutoBuffer& b) { b.ShrinkSize(2); }, "hel"},
      {"Reserve",
       [](AutoBuffer& b) {
         b.Reserve(1000);
         b.MutableData()[0] = 'c';
       },
       "cello"},
      {"MutableData", [](AutoBuffer& b) { b.MutableData()[4] = 'p'; }, "hellp"},
      {"Assign", [](AutoBuffer& b) { b.Assign(View("bye")); }, "bye"},
      {"Clear", [](AutoBuffer& b) { b.Clear(); }, ""},
      {"ReadFrom",
       [&flat](AutoBuffer& b) {
         const char* at = flat;
         b.ReadFrom(&at, flat + 16);
       },
       "flat"},
      {"ReadFromRing",
       [&ring](AutoBuffer& b) {
         const char* at = ring;
         b.ReadFromRing(ring, ring + 16, &at);
       },
       "ring!"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AutoBuffer original = Make("hello");
    const char* originalData = original.Data();
    AutoBuffer copy(original);
    // Proves that the two really share a block before the write; otherwise the checks after it
    // would hold trivially.
    EXPECT_EQ(copy.Data(), originalData);
    EXPECT_EQ(original.GetReferenceCount(), 2);

    row.write(copy);
    EXPECT_EQ(Content(copy), row.expected);
    EXPECT_EQ(Content(original), "hello");
    EXPECT_EQ(original.Data(), originalData);
    EXPECT_EQ(original.GetReferenceCount(), 1);
    // Clear on a shared block leaves the copy with no block and a count of 0; a write that needs
    // its own block leaves 1.
    EXPECT_LE(copy.GetReferenceCount(), 1);
  }
}

TEST(AutoBuffer, CopiesAssignmentsAndMovesCountSharers) {
  AutoBuffer a = Make("abc");
  AutoBuffer b(a);
  AutoBuffer c;
  c = b;
  EXPECT_EQ(a.GetReferenceCount(), 3);
  // Assigning a buffer that already holds the same block, or the buffer itself, must leave the
  // count at 3.
  c = a;  // already the same block
  c = *&c;
  EXPECT_EQ(a.GetReferenceCount(), 3);

  // A move hands the reference over: the count stays 3 and the source is left without a block.
  AutoBuffer d(std::move(c));
  EXPECT_EQ(c.GetReferenceCount(), 0);
  EXPECT_EQ(d.GetReferenceCount(), 3);
  c = std::move(d);
  EXPECT_EQ(d.Data(), nullptr);
  EXPECT_EQ(c.Data(), a.Data());

  b.Release();
  EXPECT_EQ(b.Data(), nullptr);
  EXPECT_EQ(a.GetReferenceCount(), 2);
  AutoBuffer other = Make("xyz");
  c = other;  // leaves a's block
  EXPECT_EQ(a.GetReferenceCount(), 1);
  EXPECT_EQ(other.GetReferenceCount(), 2);
  EXPECT_EQ(Content(c), "xyz");
}

TEST(AutoBuffer, UnsharedCopyIsExactSize) {
  AutoBuffer original(300);
  original.Append("12345", 5);
  // Unsharing copies the 5 bytes in use, not the capacity of 300. The append then needs 6 bytes
  // and gets 6 + 128 = 134.
  AutoBuffer copy(original);
  copy.WriteAt(0, "a", 1);
  EXPECT_EQ(copy.Capacity(), 5u);
  EXPECT_EQ(original.Capacity(), 300u);
  const char* before = copy.Data();
  copy.Append("6", 1);
  EXPECT_EQ(copy.Capacity(), 134u);
  EXPECT_NE(copy.Data(), before);
  EXPECT_EQ(Content(copy), "a23456");
}

TEST(AutoBuffer, ReserveAndClearOnSharedBlock) {
  AutoBuffer original(64);
  original.Append("abc", 3);
  AutoBuffer copy(original);
  copy.Reserve(64);  // large enough: still shared
  EXPECT_EQ(original.GetReferenceCount(), 2);
  // One byte beyond the shared capacity forces a block of its own, of exactly the size asked for,
  // without the slack that Append adds.
  copy.Reserve(65);
  EXPECT_EQ(copy.Capacity(), 65u);
  EXPECT_EQ(original.GetReferenceCount(), 1);

  // Clear on a shared block only drops the reference, because emptying the block would empty the
  // original as well.
  AutoBuffer sharer(original);
  sharer.Clear();
  EXPECT_EQ(sharer.Data(), nullptr);
  EXPECT_EQ(Content(original), "abc");
  EXPECT_EQ(original.GetReferenceCount(), 1);
  original.Clear();  // sole owner: keeps its block
  EXPECT_EQ(original.Size(), 0u);
  EXPECT_EQ(original.Capacity(), 64u);
}

TEST(AutoBuffer, SizeOverflowRaisesAndKeepsContent) {
  struct Row {
    const char* name;
    std::function<void(AutoBuffer&)> operation;
    const char* file;
  };
  // With 3 bytes held, adding 0xFFFFFFFE passes 32 bits, and 0xFFFFFFF0 + 0x10 is exactly 2^32.
  // The sources hold far fewer bytes than the lengths claim, so the check must come before any
  // byte is read.
  const Row rows[] = {
      {"GrowSize", [](AutoBuffer& b) { b.GrowSize(UINT32_C(0xFFFFFFFE)); }, "SafeInteger.h"},
      {"Append", [](AutoBuffer& b) { b.Append("x", UINT32_C(0xFFFFFFFE)); }, "SafeInteger.h"},
      {"AppendReversed", [](AutoBuffer& b) { b.AppendReversed("x", UINT32_C(0xFFFFFFFE)); },
       "SafeInteger.h"},
      {"WriteAt", [](AutoBuffer& b) { b.WriteAt(UINT32_C(0xFFFFFFF0), "x", 0x10); },
       "SafeInteger.h"},
      {"ShrinkSize", [](AutoBuffer& b) { b.ShrinkSize(4); }, "AutoBuffer"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AutoBuffer buffer = Make("abc");
    // The sharer makes the block shared, so a raise that came after a partial write or a dropped
    // reference could show in either content.
    const AutoBuffer sharer(buffer);
    try {
      row.operation(buffer);
      ADD_FAILURE() << "no raise";
    } catch (const exception::OutOfRange& e) {
      EXPECT_STREQ(e.GetFile(), row.file);
      // The size sums raise from one common place, hence one line for those rows; ShrinkSize
      // raises under another file name, and its line is not checked.
      if (std::strcmp(row.file, "SafeInteger.h") == 0) {
        EXPECT_EQ(e.GetLine(), 125);
      }
    }
    EXPECT_EQ(Content(buffer), "abc");
    EXPECT_EQ(Content(sharer), "abc");
  }
}

TEST(AutoBuffer, FailedAllocationLeavesBufferAsItWas) {
  struct Row {
    const char* name;
    bool shared;
    int refused;  // which allocation of the write fails
  };
  // A private full buffer reallocates once; a shared one allocates a block,
  // then its bytes.
  const Row rows[] = {
      {"realloc of a private block", false, 1},
      {"new block of a copy", true, 1},
      {"bytes of a copy", true, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    AutoBuffer buffer = Make("abc");
    AutoBuffer sharer;
    if (row.shared) sharer = buffer;
    const char* data = buffer.Data();
    {
      // Armed after the buffers are built, so that their allocations are not counted, and disarmed
      // by the closing brace before the checks and the retry.
      RefuseAllocation refuse(row.refused);
      EXPECT_THROW(buffer.Append("de", 2), std::bad_alloc);
    }
    EXPECT_EQ(buffer.Data(), data);
    EXPECT_EQ(Content(buffer), "abc");
    EXPECT_EQ(buffer.Capacity(), 3u);
    // A failed unshare must not have given up its reference yet: both holders still count.
    EXPECT_EQ(buffer.GetReferenceCount(), row.shared ? 2 : 1);
    buffer.Append("de", 2);
    EXPECT_EQ(Content(buffer), "abcde");
  }
}

TEST(AutoBuffer, WritesFromItsOwnBytes) {
  // Exact-size buffers, so that every write below must move the block.
  AutoBuffer buffer = Make("abc");
  // The source lies in the block that the append reallocates, so the old pointer may be dead by
  // the time the bytes are copied.
  buffer.Append(buffer.Data(), buffer.Size());
  EXPECT_EQ(Content(buffer), "abcabc");

  buffer = Make("abc");
  buffer.AppendReversed(buffer.Data(), 3);
  EXPECT_EQ(Content(buffer), "abccba");

  buffer = Make("abc");
  // Source bytes 0 to 2 overlap target bytes 1 to 3, and a plain forward copy would smear the
  // first byte into "aaaa". WriteAt leaves the size at 3; GrowSize(1) then brings the fourth byte
  // into view.
  buffer.WriteAt(1, buffer.Data(), 3);
  buffer.GrowSize(1);
  EXPECT_EQ(Content(buffer), "aabc");

  buffer = Make("abc");
  buffer.Assign(ByteView(buffer.Data() + 1, 2));
  EXPECT_EQ(Content(buffer), "bc");

  // A flat record held in the buffer itself.
  buffer = AutoBuffer();
  const uint32_t length = 2;
  buffer.Append(reinterpret_cast<const char*>(&length), 4);
  buffer.Append("xy", 2);
  const char* cursor = buffer.Data();
  const char* end = buffer.Data() + buffer.Size();
  // Cursor and end point into the very block that receives the content: "xy" moves from offset 4
  // to offset 0.
  EXPECT_EQ(buffer.ReadFrom(&cursor, end), 2u);
  EXPECT_EQ(Content(buffer), "xy");
}

TEST(AutoBuffer, CompareOrdersUnsignedBytesThenLength) {
  struct Row {
    std::string a;
    std::string b;
    int32_t order;
  };
  // The rows with \x80 and \xff would come out reversed if bytes were compared as signed char,
  // where \x80 is -128 and \x7f is 127.
  const Row rows[] = {
      {"ab", "abc", -1}, {"abd", "abc", 1}, {"", "", 0},         {"abc", "abc", 0},
      {"abc", "ab", 1},  {"", "a", -1},     {"\x80", "\x7f", 1}, {"a\xff", "a\x01", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.a + " / " + row.b);
    EXPECT_EQ(AutoBuffer::Compare(View(row.a), View(row.b)), row.order);
    const AutoBuffer a = Make(row.a);
    const AutoBuffer b = Make(row.b);
    EXPECT_EQ(AutoBuffer::Less(a, b), row.order < 0);
    EXPECT_EQ(AutoBuffer::Equal(a, b), row.order == 0);
  }
}

TEST(AutoBuffer, FlatFormIsHostOrderLengthThenBytes) {
  const AutoBuffer buffer = Make("abc");
  char area[8];
  // The filler shows any stray write: the record needs 4 + 3 = 7 bytes, so a limit of 6 must raise
  // before the length is stored, and a limit of 7 must leave the eighth byte alone.
  std::memset(area, '#', sizeof area);
  char* cursor = area;
  try {
    buffer.WriteTo(&cursor, area + 6);
    ADD_FAILURE() << "no raise";
  } catch (const exception::BufferOverflow& e) {
    EXPECT_EQ(e.GetLine(), 0);
    EXPECT_EQ(e.GetFile(), nullptr);
  }
  EXPECT_EQ(cursor, area);
  EXPECT_EQ(std::string(area, 8), "########");

  buffer.WriteTo(&cursor, area + 7);
  EXPECT_EQ(cursor, area + 7);
  uint32_t length;
  std::memcpy(&length, area, 4);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(std::string(area + 4, 4), "abc#");

  AutoBuffer read = Make("old content");
  const char* in = area;
  EXPECT_EQ(read.ReadFrom(&in, area + 7), 3u);
  EXPECT_EQ(in, area + 7);
  EXPECT_EQ(Content(read), "abc");

  // An empty buffer is four zero bytes, and reads back as size 0.
  cursor = area;
  AutoBuffer().WriteTo(&cursor, area + 4);
  EXPECT_EQ(std::string(area, 4), std::string(4, '\0'));
  in = area;
  EXPECT_EQ(read.ReadFrom(&in, area + 4), 0u);
  EXPECT_EQ(read.Size(), 0u);
}

TEST(AutoBuffer, FlatFormReadRejectsShortInput) {
  struct Row {
    const char* name;
    std::string bytes;
  };
  // For 0xFFFFFFFF, adding the 4 length bytes in 32 bits would wrap to 3 and seem to fit the 8
  // bytes given.
  const Row rows[] = {
      {"no room for the length", HostLength(1).substr(0, 3)},
      {"length past the end", HostLength(5) + "abcd"},
      {"length of 0xFFFFFFFF", HostLength(UINT32_C(0xFFFFFFFF)) + "abcd"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string& bytes = row.bytes;
    AutoBuffer buffer = Make("keep");
    const char* cursor = bytes.data();
    try {
      buffer.ReadFrom(&cursor, bytes.data() + bytes.size());
      ADD_FAILURE() << "no raise";
    } catch (const exception::DeserializationError& e) {
      EXPECT_EQ(e.GetLine(), 0);
      EXPECT_EQ(e.GetFile(), nullptr);
    }
    // The cursor stays at the start even where the length itself could be read.
    EXPECT_EQ(cursor, bytes.data());
    EXPECT_EQ(Content(buffer), "keep");
  }
}

TEST(AutoBuffer, RingFormWrapsAtTheEnd) {
  struct Row {
    const char* name;
    uint32_t start;  // cursor offset in a 16-byte ring
    uint32_t size;   // content bytes
    uint32_t end;    // cursor offset afterwards
  };
  // The end is (start + 4 + size) % 16: from 14 with 5 bytes, the length takes 14, 15, 0 and 1,
  // the content 2 to 6, and the cursor stops at 7. A record ending on the last byte gives offset
  // 0, not 16. One that fills the ring returns to its start, so the cursor alone cannot tell full
  // from empty.
  const Row rows[] = {
      {"length split", 14, 5, 7},          {"content split", 10, 5, 3},
      {"length ends on last", 12, 5, 5},   {"one piece ending on last", 0, 12, 0},
      {"one piece inside", 2, 3, 9},       {"record fills the ring", 3, 12, 3},
      {"empty record, wrapped", 14, 0, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string content;
    for (uint32_t i = 0; i < row.size; ++i) content += static_cast<char>('A' + i);
    std::string record;
    for (int shift = 0; shift < 32; shift += 8) record += static_cast<char>(row.size >> shift);
    record += content;

    char ring[16];
    std::memset(ring, '.', sizeof ring);
    std::string expected(16, '.');
    // Builds the expected ring byte by byte with a modulo, so bytes outside the record must still
    // be dots.
    for (size_t i = 0; i < record.size(); ++i) expected[(row.start + i) % 16] = record[i];

    char* cursor = ring + row.start;
    Make(content).WriteToRing(ring, ring + 16, &cursor);
    EXPECT_EQ(cursor, ring + row.end);
    EXPECT_EQ(std::string(ring, 16), expected);

    AutoBuffer read = Make("old");
    const AutoBuffer sharer(read);
    const char* in = ring + row.start;
    read.ReadFromRing(ring, ring + 16, &in);
    EXPECT_EQ(in, ring + row.end);
    EXPECT_EQ(Content(read), content);
    EXPECT_EQ(Content(sharer), "old");
  }
}

TEST(AutoBuffer, RingFormLengthIsLeastSignificantByteFirst) {
  char ring[300];
  char* cursor = ring;
  // 258 is 0x0102, which gives two different nonzero length bytes and so shows their order. The
  // content is not compared.
  AutoBuffer buffer(258);
  buffer.GrowSize(258);
  buffer.WriteToRing(ring, ring + 300, &cursor);
  EXPECT_EQ(std::string(ring, 4), std::string("\x02\x01\x00\x00", 4));
}

TEST(AutoBuffer, RingFormErrorsLeaveBufferAndCursor) {
  char ring[16];
  std::memset(ring, '.', sizeof ring);
  char* cursor = ring + 5;
  try {
    // 13 + 4 = 17 bytes, one more than the ring holds; 12 is the largest content that fits.
    Make(std::string(13, 'x')).WriteToRing(ring, ring + 16, &cursor);
    ADD_FAILURE() << "no raise";
  } catch (const exception::BufferOverflow& e) {
    EXPECT_EQ(e.GetLine(), 507);
    EXPECT_STREQ(e.GetFile(), "AutoBuffer");
  }
  EXPECT_EQ(cursor, ring + 5);
  EXPECT_EQ(std::string(ring, 16), std::string(16, '.'));

  // The end pointer is one past the ring and not a valid cursor, although it would be a valid
  // limit for the flat form.
  char* outside = ring + 16;
  EXPECT_THROW(Make("x").WriteToRing(ring, ring + 16, &outside), exception::InvalidArgument);

  struct Row {
    const char* name;
    uint32_t ringSize;
    uint32_t length;
    int32_t line;
  };
  const Row rows[] = {
      {"ring below 4 bytes", 3, 0, 582},
      {"length 20 in 16 bytes", 16, 20, 550},
      {"length 13 in 16 bytes", 16, 13, 550},
      {"length 0xFFFFFFFF", 16, UINT32_C(0xFFFFFFFF), 550},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Stays 16 bytes long even when the ring passed is 3, so storing the four length bytes below
    // remains inside the array.
    char area[16] = {};
    for (int i = 0; i < 4; ++i) area[i] = static_cast<char>(row.length >> (8 * i));
    AutoBuffer buffer = Make("keep");
    const char* in = area;
    try {
      buffer.ReadFromRing(area, area + row.ringSize, &in);
      ADD_FAILURE() << "no raise";
    } catch (const exception::DeserializationError& e) {
      EXPECT_EQ(e.GetLine(), row.line);
      EXPECT_STREQ(e.GetFile(), "AutoBuffer");
    }
    EXPECT_EQ(in, area);
    EXPECT_EQ(Content(buffer), "keep");
  }
}

// Threads copy and write copies of one block at once; under the
// ThreadSanitizer build a missing ordering shows as a race.
TEST(AutoBuffer, ParallelCopiesAndWritesKeepEachCopyIntact) {
  const std::string bytes(1000, 'o');
  AutoBuffer original = Make(bytes);
  constexpr int kThreads = 8;
  // The threads share the block but not an AutoBuffer object: the count starts at 9, for the
  // original and eight seeds.
  std::vector<AutoBuffer> seeds(kThreads, original);  // one object per thread
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it. The rest is by reference, which holds
    // because the threads are joined before those locals end.
    threads.emplace_back([&, t] {
      const char mark = static_cast<char>('a' + t);
      for (int i = 0; i < 300; ++i) {
        AutoBuffer copy(seeds[t]);
        AutoBuffer second;
        second = copy;
        // copy, second and the seed share a block here; each write has to move its own object off
        // it. i stays below 300, within the 1000 bytes.
        copy.WriteAt(static_cast<uint32_t>(i), &mark, 1);
        second.Append(&mark, 1);
        if (copy.Data()[i] != mark || Content(second) != bytes + mark ||
            Content(seeds[t]) != bytes) {
          // Each thread writes its own slot, and the slots are read only after the join, so no
          // lock is needed.
          failures[t] = "iteration " + std::to_string(i);
          return;
        }
        if (i % 50 == 49) {
          // Over to a block that this thread made, unshared again at once.
          seeds[t] = second;
          // second still holds the block, so shrinking must copy. It also drops the appended mark,
          // bringing the seed back to the 1000 bytes that later iterations expect.
          seeds[t].ShrinkSize(1);
        }
      }
      seeds[t].Release();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
  EXPECT_EQ(Content(original), bytes);
  // By now each seed has left the first block, so a higher count means a lost decrement.
  EXPECT_EQ(original.GetReferenceCount(), 1);
}

}  // namespace
}  // namespace kel
}  // namespace halden
