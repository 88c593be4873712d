// The outcome record that fallible operations fill through a reference: a
// signed 32-bit code, an optional wide message and an optional list of
// earlier outcomes (detail entries).
//
// A record belongs to one thread at a time. It owns its message and list;
// both live on the C heap (Allocate / Free), so a record that another module
// filled is released here. Negative codes are failures, 0 is success.
//
// Layout, shared with the authentication library (fields in this order):
//
//   StatusEntry: | int32 code | WideString* message |          (null: none)
//   Status:      | int32 code | WideString* message | Vector<StatusEntry>* details |
#ifndef HALDEN_FOUNDATION_STATUS_H_
#define HALDEN_FOUNDATION_STATUS_H_

#include <cstddef>
#include <cstdint>

#include "foundation/StringBase.h"
#include "foundation/Vector.h"

namespace halden {
namespace kel {

// One outcome: a code and an optional message.
class StatusEntry {
 public:
  // Copies are deep (a zeroed entry, then Assign); moves take the message.
  StatusEntry(const StatusEntry& other);
  StatusEntry& operator=(const StatusEntry& other) {
    Assign(other);
    return *this;
  }
  StatusEntry(StatusEntry&& other) noexcept : code(other.code), message(other.message) {
    other.message = nullptr;
  }
  StatusEntry& operator=(StatusEntry&& other) noexcept;

  StatusEntry() noexcept : code(0), message(nullptr) {}
  ~StatusEntry() { ClearMessage(); }

  // Releases the message, if any.
  void ClearMessage() noexcept;
  // Replaces the message by an exact-size copy of source (null: an empty
  // message). When building the copy raises, the entry keeps its old message.
  void SetMessage(const WideString* source);
  // Takes the other entry's code and a copy of its message (none when it has
  // none). On a raise the code is already taken and the message unchanged.
  void Assign(const StatusEntry& other);

  // Binary form: u32 code, then the message's WideString form (u32 0 without
  // a message; an empty message reads back as none). Same rules as the
  // string forms (StringBase.h); a failed read leaves the entry as it was.
  uint32_t GetSerializedSize() const;
  void Serialize(char** cursor, const char* end) const;
  void Deserialize(const char** cursor, const void* end);

  int32_t code;
  WideString* message;  // owned; null: no message
};

// The record: its own entry, then an optional detail list.
class Status : public StatusEntry {
 public:
  // No implicit copy: copying is Assign, so nothing is ever owned twice.
  Status(const Status& other) = delete;
  Status& operator=(const Status& other) = delete;
  Status(Status&& other) = delete;
  Status& operator=(Status&& other) = delete;

  // The generic failure code, 0x80004005.
  static constexpr int32_t kGenericFailure = static_cast<int32_t>(UINT32_C(0x80004005));

  // Success: code 0, no message, no list.
  Status() noexcept : details(nullptr) {}
  // Releases the list, then the message.
  ~Status() { ClearDetails(); }

  bool Failed() const { return code < 0; }
  bool Succeeded() const { return code >= 0; }
  // True when the code is neither 0 nor the generic failure.
  bool HasSpecificCode() const { return code != 0 && code != kGenericFailure; }

  // The service's own failure: code -1 and no message; the list stays.
  void SetError() {
    code = -1;
    ClearMessage();
  }
  // Creates an empty list when there is none.
  void EnsureDetails();
  // Releases the list (every entry and its storage), if any.
  void ClearDetails() noexcept;
  // Makes this record an independent copy of other (entry, then list; no
  // list when other has none). Assigning a record to itself changes nothing.
  // On a raise the steps already done stay done; the list is replaced whole
  // or not at all.
  void Assign(const Status& other);
  // Combines an incoming outcome into this one: equal codes change nothing;
  // a generic failure here, or a failure coming in, takes other; a specific
  // failure here stays; an incoming success 0 changes nothing; an incoming
  // positive code replaces a success.
  void Merge(const Status& other);
  // Appends a copy of this record's own entry (code and message) to the
  // list, creating the list when needed. The entry itself is unchanged.
  void AddDetail();

  // --- Binary serialization. ---
  // The entry's form, then the detail-list form (u32 count, then the entries;
  // u32 0 without a list, and an empty list reads back as none). A list count
  // that the remaining bytes cannot hold at 8 bytes an entry raises
  // DeserializationError before anything is allocated. A failed read leaves
  // the record (code, message and list) as it was.
  uint32_t GetSerializedSize() const;
  void Serialize(char** cursor, const char* end) const;
  void Deserialize(const char** cursor, const void* end);

  Vector<StatusEntry>* details;  // owned; null: no list
};

// The detail-list form (foundation/StatusSerialize.cc).
template <>
uint32_t Vector<StatusEntry>::GetSerializedSize() const;
template <>
void Vector<StatusEntry>::Serialize(char** cursor, const char* end) const;
template <>
void Vector<StatusEntry>::Deserialize(const char** cursor, const void* end);

static_assert(sizeof(StatusEntry) == 2 * sizeof(void*), "code and message");
static_assert(alignof(StatusEntry) == alignof(void*), "entry aligns as a pointer");
static_assert(offsetof(StatusEntry, code) == 0, "code first");
static_assert(offsetof(StatusEntry, message) == sizeof(void*), "message after the code");
static_assert(sizeof(Status) == 3 * sizeof(void*), "code, message, details");
static_assert(alignof(Status) == alignof(void*), "record aligns as a pointer");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(Status, code) == 0, "code first");
static_assert(offsetof(Status, message) == sizeof(void*), "message second");
static_assert(offsetof(Status, details) == 2 * sizeof(void*), "details last");
#pragma GCC diagnostic pop

}  // namespace kel
}  // namespace halden

#endif  // HALDEN_FOUNDATION_STATUS_H_
