// Every reader of the binary forms (serialized_forms.md) on arbitrary bytes:
// the four string types, the status entry, the detail list and the status
// record, reading form after form from one buffer as a stored file holds
// them. The buffer is a heap block of exactly the input's size, so a read
// past it is caught. A read that fails leaves cursor and object as they
// were; a read that succeeds consumed the one form that writing the object
// gives back, byte for byte; and a writer refuses a buffer one byte short
// without writing to it.
//
// Input: a byte that picks the type, then the buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/Exception.h"
#include "foundation/Status.h"
#include "foundation/StringBase.h"
#include "foundation/Vector.h"
#include "tests/fuzz/FuzzInput.h"

namespace kel = halden::kel;

namespace {

// The form the object writes, checked against a buffer one byte short.
template <typename T>
std::string Written(const T& object) {
  const uint32_t size = object.GetSerializedSize();
  FUZZ_CHECK(size >= 4);
  std::unique_ptr<char[]> block(new char[size]);
  char* cursor = block.get();
  object.Serialize(&cursor, block.get() + size);
  FUZZ_CHECK(cursor == block.get() + size);

  std::unique_ptr<char[]> shorter(new char[size - 1 == 0 ? 1 : size - 1]);
  std::memset(shorter.get(), 0xA5, size - 1);
  char* start = shorter.get();
  try {
    object.Serialize(&start, shorter.get() + (size - 1));
    FUZZ_CHECK(false);  // a short buffer was accepted
  } catch (const kel::exception::BufferOverflow&) {
  }
  FUZZ_CHECK(start == shorter.get());
  for (uint32_t i = 0; i + 1 < size; ++i) FUZZ_CHECK(static_cast<uint8_t>(shorter[i]) == 0xA5);
  return std::string(block.get(), size);
}

template <typename T>
void ReadAll(const char* begin, const char* end, const std::string& preset) {
  T object;
  const char* p = preset.data();
  object.Deserialize(&p, preset.data() + preset.size());
  FUZZ_CHECK(p == preset.data() + preset.size());
  std::string before = Written(object);
  FUZZ_CHECK(before == preset);

  const char* cursor = begin;
  do {
    const char* start = cursor;
    try {
      object.Deserialize(&cursor, end);
    } catch (const kel::exception::DeserializationError&) {
      FUZZ_CHECK(cursor == start && Written(object) == before);
      return;
    } catch (const kel::exception::InvalidSequence&) {
      FUZZ_CHECK(cursor == start && Written(object) == before);
      return;
    }
    FUZZ_CHECK(cursor > start && cursor <= end);
    before = Written(object);
    FUZZ_CHECK(before == std::string(start, cursor));
  } while (cursor != end);
}

const std::string kText("\x07\0\0\0before\0", 11);
const std::string kBytes("\x06\0\0\0before", 10);
const std::string kEntry = std::string("\xFB\xFF\xFF\xFF", 4) + kBytes;
const std::string kList = std::string("\x01\0\0\0", 4) + kEntry;
const std::string kStatus = kEntry + kList;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 0x10000) return 0;
  const uint8_t type = data[0];
  const size_t n = size - 1;
  std::unique_ptr<char[]> buffer(new char[n == 0 ? 1 : n]);
  std::memcpy(buffer.get(), data + 1, n);
  const char* begin = buffer.get();
  const char* end = begin + n;

  switch (type % 7) {
    case 0:
      ReadAll<kel::LocaleString>(begin, end, kText);
      break;
    case 1:
      ReadAll<kel::AsciiString>(begin, end, kText);
      break;
    case 2:
      ReadAll<kel::Utf8String>(begin, end, kBytes);
      break;
    case 3:
      ReadAll<kel::WideString>(begin, end, kBytes);
      break;
    case 4:
      ReadAll<kel::StatusEntry>(begin, end, kEntry);
      break;
    case 5:
      ReadAll<kel::Vector<kel::StatusEntry>>(begin, end, kList);
      break;
    default:
      ReadAll<kel::Status>(begin, end, kStatus);
      break;
  }
  return 0;
}
