#include "foundation/Status.h"

#include <new>

#include "foundation/Memory.h"

namespace halden {
namespace kel {

namespace {

// A new C-heap string object holding a copy of source (empty when null).
WideString* NewMessage(const WideString* source) {
  void* block = Allocate(sizeof(WideString));
  try {
    return source == nullptr ? new (block) WideString() : new (block) WideString(*source);
  } catch (...) {
    Free(block);
    throw;
  }
}

void DeleteMessage(WideString* message) noexcept {
  message->~WideString();
  Free(message);
}

}  // namespace

StatusEntry::StatusEntry(const StatusEntry& other) : code(0), message(nullptr) { Assign(other); }

StatusEntry& StatusEntry::operator=(StatusEntry&& other) noexcept {
  if (&other != this) {
    ClearMessage();
    code = other.code;
    message = other.message;
    other.message = nullptr;
  }
  return *this;
}

void StatusEntry::ClearMessage() noexcept {
  if (message == nullptr) return;
  DeleteMessage(message);
  message = nullptr;
}

void StatusEntry::SetMessage(const WideString* source) {
  WideString* fresh = NewMessage(source);
  if (message != nullptr) DeleteMessage(message);
  message = fresh;
}

void StatusEntry::Assign(const StatusEntry& other) {
  if (&other == this) return;
  code = other.code;
  if (other.message == nullptr) {
    ClearMessage();
  } else if (message != nullptr) {
    message->Assign(other.message->CStr(), other.message->Length());
  } else {
    SetMessage(other.message);
  }
}

void Status::EnsureDetails() {
  if (details != nullptr) return;
  void* block = Allocate(sizeof(Vector<StatusEntry>));
  details = new (block) Vector<StatusEntry>();
}

void Status::ClearDetails() noexcept {
  if (details == nullptr) return;
  details->~Vector<StatusEntry>();
  Free(details);
  details = nullptr;
}

void Status::Assign(const Status& other) {
  if (&other == this) return;
  StatusEntry::Assign(other);
  if (other.details == nullptr) {
    ClearDetails();
    return;
  }
  EnsureDetails();
  *details = *other.details;  // copy, then swap: whole or not at all
}

void Status::Merge(const Status& other) {
  int32_t incoming = other.code;
  if (incoming == code) return;
  if (code == kGenericFailure || incoming < 0) {
    Assign(other);
    return;
  }
  if (code < 0 || incoming == 0) return;
  Assign(other);
}

void Status::AddDetail() {
  EnsureDetails();
  details->PushBack(*this);
}

}  // namespace kel
}  // namespace halden
