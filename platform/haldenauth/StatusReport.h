// Failure reports through halden::kel::Status, and the guard that keeps
// every exception inside the library's operations. Internal to the library.
#ifndef HALDEN_PLATFORM_HALDENAUTH_STATUSREPORT_H_
#define HALDEN_PLATFORM_HALDENAUTH_STATUSREPORT_H_

#include <cstdint>
#include <exception>
#include <new>
#include <string>

#include "foundation/Status.h"
#include "platform/haldenauth/HaldenAuth.h"

namespace haldenauth {

// Sets `code` (< 0) and `message` (UTF-8) on status. Never throws: without
// memory for the message the code alone is set.
void Fail(halden::kel::Status& status, int32_t code, const std::string& message) noexcept;

// Runs body() and answers its result; an exception leaving it becomes a
// failure on status and the answer T().
template <typename T, typename Body>
T Guard(halden::kel::Status& status, Body body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    Fail(status, kOutOfMemory, "out of memory");
  } catch (const std::exception& e) {
    Fail(status, halden::kel::Status::kGenericFailure, e.what());
  } catch (...) {
    Fail(status, halden::kel::Status::kGenericFailure, "unexpected failure");
  }
  return T();
}

}  // namespace haldenauth

#endif  // HALDEN_PLATFORM_HALDENAUTH_STATUSREPORT_H_
