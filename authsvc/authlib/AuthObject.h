// The common base of every object that the authentication library hands out.
//
// Objects count their own references: AddRef takes one, Release gives one
// back, and what becomes of an object whose count reaches zero is the
// library's affair. Nobody deletes an object through these interfaces, so they
// have no virtual destructor; the destructor is protected. The library makes
// AddRef and Release safe to call from parallel threads; callers add no lock.
//
// Virtual table (slot: operation), the same on every interface of the library:
//   0: AddRef   1: Release   2: Serialize
#ifndef HALDEN_AUTHSVC_AUTHLIB_AUTHOBJECT_H_
#define HALDEN_AUTHSVC_AUTHLIB_AUTHOBJECT_H_

#include <cstdint>

namespace halden {
namespace kel {
class Status;
}  // namespace kel
}  // namespace halden

namespace authlib {

class AuthObject {
 public:
  AuthObject(const AuthObject&) = delete;
  AuthObject& operator=(const AuthObject&) = delete;
  AuthObject(AuthObject&&) = delete;
  AuthObject& operator=(AuthObject&&) = delete;

  // Slot 0. Takes one reference; returns the count after the call.
  virtual uint32_t AddRef() = 0;
  // Slot 1. Gives one reference back; returns the count after the call. The
  // object must not be used after the caller's last reference is given back.
  virtual uint32_t Release() = 0;
  // Slot 2, meaningful on data objects (users, groups, lists). With *cursor
  // null and end null, returns the byte length of the object's XML. With
  // *cursor at the first byte of a region of at least that many bytes and end
  // at the end of the buffer, writes exactly that XML at *cursor (no NUL) and
  // advances *cursor past it. May throw. Interface roots answer 0.
  virtual uint32_t Serialize(char** cursor, char* end) = 0;

 protected:
  AuthObject() = default;
  ~AuthObject() = default;
};

}  // namespace authlib

#endif  // HALDEN_AUTHSVC_AUTHLIB_AUTHOBJECT_H_
