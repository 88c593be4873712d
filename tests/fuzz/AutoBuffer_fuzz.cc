// The readers of AutoBuffer's flat and ring forms (buffer_formats.md) on
// arbitrary bytes, and BinaryFile's record reader on a file holding them.
// Areas are heap blocks of exactly their size, so a read past one is
// caught. A read that fails leaves buffer and cursor as they were; a read
// that succeeds took exactly the record that writing the buffer back puts
// in the same place.
//
// Input: a mode byte, two bytes of cursor offset, then the area.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/AutoBuffer.h"
#include "foundation/Exception.h"
#include "foundation/StringBase.h"
#include "foundation/osdep/BinaryFile.h"
#include "tests/fuzz/FuzzInput.h"

namespace kel = halden::kel;

namespace {

std::string Content(const kel::AutoBuffer& buffer) {
  return buffer.Size() == 0 ? std::string() : std::string(buffer.Data(), buffer.Size());
}

// A buffer holding "before" that shares its block with another, so that a
// reader must not write into the shared bytes.
struct Preset {
  Preset() : other("before", 6), buffer(other) {}
  kel::AutoBuffer other;
  kel::AutoBuffer buffer;
};

void ReadFlat(const char* begin, const char* end, size_t offset) {
  Preset preset;
  kel::AutoBuffer& buffer = preset.buffer;
  const char* cursor = begin + offset % (static_cast<size_t>(end - begin) + 1);
  do {
    const std::string before = Content(buffer);
    const char* start = cursor;
    uint32_t length = 0;
    try {
      length = buffer.ReadFrom(&cursor, end);
    } catch (const kel::exception::DeserializationError&) {
      FUZZ_CHECK(cursor == start && Content(buffer) == before);
      break;
    }
    FUZZ_CHECK(cursor == start + 4 + static_cast<size_t>(length) && cursor <= end);
    FUZZ_CHECK(buffer.Size() == length);
    FUZZ_CHECK(Content(buffer) == std::string(start + 4, length));

    // Written back, the record is the bytes read.
    const uint32_t size = buffer.GetSerializedSize();
    FUZZ_CHECK(size == 4 + length);
    std::unique_ptr<char[]> out(new char[size]);
    char* o = out.get();
    buffer.WriteTo(&o, out.get() + size);
    FUZZ_CHECK(o == out.get() + size && std::memcmp(out.get(), start, size) == 0);
  } while (cursor != end);
  FUZZ_CHECK(Content(preset.other) == "before");
}

void ReadRing(char* first, char* last, size_t offset, bool outside) {
  const size_t ringSize = static_cast<size_t>(last - first);
  Preset preset;
  kel::AutoBuffer& buffer = preset.buffer;
  // A copy of the ring that the records are written back into.
  std::unique_ptr<char[]> copy(new char[ringSize == 0 ? 1 : ringSize]);
  if (ringSize != 0) std::memcpy(copy.get(), first, ringSize);

  if (outside) {
    // A cursor at last, or before first, is refused.
    const char* cursor = offset & 1 ? last : first - 1;
    const char* start = cursor;
    try {
      buffer.ReadFromRing(first, last, &cursor);
      FUZZ_CHECK(false);  // a cursor outside the ring was accepted
    } catch (const kel::exception::InvalidArgument&) {
    } catch (const kel::exception::DeserializationError&) {
      // A ring too short for a length may be refused first.
      FUZZ_CHECK(ringSize < 4);
    }
    FUZZ_CHECK(cursor == start && Content(buffer) == "before");
    return;
  }
  if (ringSize == 0) return;

  const char* cursor = first + offset % ringSize;
  // Each record takes at least 4 bytes, so this many reads go round the ring.
  for (size_t round = 0; round <= ringSize / 4; ++round) {
    const std::string before = Content(buffer);
    const char* start = cursor;
    try {
      buffer.ReadFromRing(first, last, &cursor);
    } catch (const kel::exception::DeserializationError&) {
      FUZZ_CHECK(cursor == start && Content(buffer) == before);
      break;
    }
    FUZZ_CHECK(cursor >= first && cursor < last);
    const size_t length = buffer.Size();
    FUZZ_CHECK(4 + length <= ringSize);
    FUZZ_CHECK(static_cast<size_t>(cursor - first) ==
               (static_cast<size_t>(start - first) + 4 + length) % ringSize);
    for (size_t i = 0; i < length; ++i) {
      FUZZ_CHECK(buffer.Data()[i] ==
                 first[(static_cast<size_t>(start - first) + 4 + i) % ringSize]);
    }

    char* writeCursor = copy.get() + (start - first);
    buffer.WriteToRing(copy.get(), copy.get() + ringSize, &writeCursor);
    FUZZ_CHECK(writeCursor - copy.get() == cursor - first);
    FUZZ_CHECK(std::memcmp(copy.get(), first, ringSize) == 0);
  }
  FUZZ_CHECK(Content(preset.other) == "before");
}

// The records of a file holding the area, read with the length as stored
// and byte-reversed.
void ReadRecords(const char* begin, const char* end, bool swapBytes) {
  static int fd = -1;
  static kel::osdep::BinaryFile* file = nullptr;
  if (file == nullptr) {
    fd = memfd_create("records", 0);
    FUZZ_CHECK(fd >= 0);
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    file = new kel::osdep::BinaryFile(kel::WideString(path.c_str()),
                                      kel::osdep::BinaryFile::OpenReadWrite, true);
    FUZZ_CHECK(file->IsOpen());
  }
  const size_t size = static_cast<size_t>(end - begin);
  FUZZ_CHECK(ftruncate(file->GetDescriptor(), 0) == 0);
  FUZZ_CHECK(pwrite(file->GetDescriptor(), begin, size, 0) == static_cast<ssize_t>(size));
  FUZZ_CHECK(file->Seek(0, SEEK_SET) == 0);

  Preset preset;
  kel::AutoBuffer& buffer = preset.buffer;
  size_t position = 0;
  for (;;) {
    const std::string before = Content(buffer);
    const int32_t result = file->ReadRecord(buffer, swapBytes);
    if (result < 0) {
      FUZZ_CHECK(Content(buffer) == before);
      FUZZ_CHECK(file->Seek(0, SEEK_CUR) == static_cast<int32_t>(position));
      break;
    }
    FUZZ_CHECK(result >= 4 && position + static_cast<size_t>(result) <= size);
    const size_t length = static_cast<size_t>(result) - 4;
    FUZZ_CHECK(Content(buffer) == before + std::string(begin + position + 4, length));
    position += static_cast<size_t>(result);
    FUZZ_CHECK(file->Seek(0, SEEK_CUR) == static_cast<int32_t>(position));
  }
  FUZZ_CHECK(Content(preset.other) == "before");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x10000) return 0;
  fuzz::FuzzInput input(data, size);
  const uint8_t mode = input.Byte();
  const size_t offset = input.Byte() | static_cast<size_t>(input.Byte()) << 8;
  const std::string rest = input.Rest();
  const size_t n = rest.size();
  std::unique_ptr<char[]> area(new char[n == 0 ? 1 : n]);
  if (n != 0) std::memcpy(area.get(), rest.data(), n);
  char* first = area.get();
  char* last = first + n;

  switch (mode % 4) {
    case 0:
      ReadFlat(first, last, offset);
      break;
    case 1:
      ReadRing(first, last, offset, (mode & 0x80) != 0);
      break;
    default:
      ReadRecords(first, last, mode % 4 == 3);
      break;
  }
  return 0;
}
