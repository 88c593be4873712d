// Test helper: what the doubles of the authentication library saw, kept in a
// small shared library of its own that the test process keeps loaded, so the
// record outlives each double's unload.
//
// Events are text ("load", "unload", "GetInterface 1234", "AddRef 1234",
// "Release 1234"), in the order they came; the reference counts of the
// doubles' interface objects live here too. Thread-safe.
#ifndef HALDEN_TESTS_AUTHSVC_DOUBLES_DOUBLELOG_H_
#define HALDEN_TESTS_AUTHSVC_DOUBLES_DOUBLELOG_H_

#include <cstdint>
#include <string>
#include <vector>

#define HALDEN_DOUBLE_LOG_EXPORT __attribute__((visibility("default")))

namespace authdouble {

// Appends `event`.
HALDEN_DOUBLE_LOG_EXPORT void Record(const std::string& event);
// Every event since the last Clear, in order.
HALDEN_DOUBLE_LOG_EXPORT std::vector<std::string> Events();
// Forgets the events and sets every reference count to 0.
HALDEN_DOUBLE_LOG_EXPORT void Clear();
// Forgets the events; the counts stay.
HALDEN_DOUBLE_LOG_EXPORT void ClearEvents();

// Adds `delta` to the count of the interface object of `version` and returns
// the new count.
HALDEN_DOUBLE_LOG_EXPORT int32_t AdjustReferences(int version, int32_t delta);
// The count of the interface object of `version`.
HALDEN_DOUBLE_LOG_EXPORT int32_t References(int version);

}  // namespace authdouble

#endif  // HALDEN_TESTS_AUTHSVC_DOUBLES_DOUBLELOG_H_
