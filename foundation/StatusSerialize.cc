// Binary serialization of status records: the entry, detail-list and record
// forms (foundation/serialized_forms.md). Every reader builds what it reads
// aside and installs it only once the whole form has been read, so a failed
// read leaves the target as it was.
#include <new>

#include "foundation/Memory.h"
#include "foundation/SafeInteger.h"
#include "foundation/SerializedForm.h"
#include "foundation/Status.h"

namespace halden {
namespace kel {

namespace {

using internal::kFieldBytes;

// The form of an entry at p. REQUIRES: the room was checked for the whole
// form.
char* WriteEntry(char* p, const char* end, const StatusEntry& entry) {
  internal::StoreField(p, static_cast<uint32_t>(entry.code));
  p += kFieldBytes;
  if (entry.message != nullptr) {
    entry.message->Serialize(&p, end);
  } else {
    internal::StoreField(p, 0);
    p += kFieldBytes;
  }
  return p;
}

// The list form of list (or of an absent list) at p. REQUIRES: the room was
// checked for the whole form.
char* WriteList(char* p, const char* end, const Vector<StatusEntry>* list) {
  const uint32_t count = list == nullptr ? 0 : list->Count();
  internal::StoreField(p, count);
  p += kFieldBytes;
  for (uint32_t i = 0; i < count; ++i) p = WriteEntry(p, end, (*list)[i]);
  return p;
}

}  // namespace

uint32_t StatusEntry::GetSerializedSize() const {
  uint32_t messageSize = message != nullptr ? message->GetSerializedSize() : kFieldBytes;
  return SafeInteger::Add(kFieldBytes, messageSize);
}

void StatusEntry::Serialize(char** cursor, const char* end) const {
  char* p = *cursor;
  internal::NeedRoom(p, end, GetSerializedSize());
  *cursor = WriteEntry(p, end, *this);
}

void StatusEntry::Deserialize(const char** cursor, const void* end) {
  const char* p = *cursor;
  internal::NeedBytes(p, end, 2 * kFieldBytes);
  const int32_t readCode = static_cast<int32_t>(internal::LoadField(p));
  p += kFieldBytes;
  if (internal::LoadField(p) == 0) {
    code = readCode;
    ClearMessage();
    *cursor = p + kFieldBytes;
    return;
  }
  WideString text;
  text.Deserialize(&p, end);
  if (message == nullptr) SetMessage(nullptr);  // the last step that may raise
  code = readCode;
  message->Swap(text);
  *cursor = p;
}

template <>
uint32_t Vector<StatusEntry>::GetSerializedSize() const {
  uint32_t size = kFieldBytes;
  for (const StatusEntry* e = begin_; e != end_; ++e) {
    size = SafeInteger::Add(size, e->GetSerializedSize());
  }
  return size;
}

template <>
void Vector<StatusEntry>::Serialize(char** cursor, const char* end) const {
  char* p = *cursor;
  internal::NeedRoom(p, end, GetSerializedSize());
  *cursor = WriteList(p, end, this);
}

template <>
void Vector<StatusEntry>::Deserialize(const char** cursor, const void* end) {
  const char* p = *cursor;
  internal::NeedBytes(p, end, kFieldBytes);
  const uint32_t count = internal::LoadField(p);
  p += kFieldBytes;
  // Each entry takes at least 8 bytes: a count the input cannot hold is
  // refused before anything is allocated for it.
  if (count > internal::BytesLeft(p, end) / internal::kSmallestEntryBytes) {
    internal::RaiseDeserializationError();
  }
  StatusEntry* block = nullptr;
  if (count > 0) {
    block = static_cast<StatusEntry*>(
        Allocate(SafeInteger::Multiply(count, static_cast<uint32_t>(sizeof(StatusEntry)))));
    for (uint32_t i = 0; i < count; ++i) new (block + i) StatusEntry();
    try {
      for (uint32_t i = 0; i < count; ++i) block[i].Deserialize(&p, end);
    } catch (...) {
      for (uint32_t i = 0; i < count; ++i) block[i].~StatusEntry();
      Free(block);
      throw;
    }
  }
  for (StatusEntry* e = begin_; e != end_; ++e) e->~StatusEntry();
  Free(begin_);
  begin_ = block;
  end_ = block + count;
  capacityEnd_ = end_;
  *cursor = p;
}

uint32_t Status::GetSerializedSize() const {
  uint32_t listSize = details != nullptr ? details->GetSerializedSize() : kFieldBytes;
  return SafeInteger::Add(StatusEntry::GetSerializedSize(), listSize);
}

void Status::Serialize(char** cursor, const char* end) const {
  char* p = *cursor;
  internal::NeedRoom(p, end, GetSerializedSize());
  p = WriteEntry(p, end, *this);
  *cursor = WriteList(p, end, details);
}

void Status::Deserialize(const char** cursor, const void* end) {
  const char* p = *cursor;
  StatusEntry entry;
  entry.Deserialize(&p, end);
  internal::NeedBytes(p, end, kFieldBytes);
  const bool hasList = internal::LoadField(p) != 0;
  Vector<StatusEntry> list;
  if (hasList) {
    list.Deserialize(&p, end);
    EnsureDetails();  // the last step that may raise
  } else {
    p += kFieldBytes;
  }
  code = entry.code;
  WideString* old = message;
  message = entry.message;
  entry.message = old;  // released with entry
  if (hasList) {
    details->Swap(list);
  } else {
    ClearDetails();
  }
  *cursor = p;
}

}  // namespace kel
}  // namespace halden
