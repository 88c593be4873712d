// The development host's log lines and the text helpers they and the request
// handlers share: outside text made printable, ASCII case-insensitive
// comparison of HTTP names, and JSON strings. Thread-safe: each log line is
// one write.
#ifndef HALDEN_PLATFORM_DEVHOST_HOSTTEXT_H_
#define HALDEN_PLATFORM_DEVHOST_HOSTTEXT_H_

#include <string>

#include <httplib.h>

namespace devhost {

// Writes "haldenauth-devhost: <message>" to standard error.
void LogError(const std::string& message);

// Writes "haldenauth-devhost: <message>" to standard output and flushes it.
void LogProgress(const std::string& message);

// Writes the log line of a request answered `status`: the client's address,
// the method, the path, the status, "user=<user>" when `user` is given, and
// `why`, when given, in brackets at the end.
void LogRequest(const httplib::Request& req, int status, const std::string* user = nullptr,
                const std::string& why = std::string());

// Text from outside as a log line shows it: printable ASCII kept, every other
// byte (and "\" and the double quote) as \xNN, at most 64 bytes, then "...".
std::string Printable(const std::string& text);

// `text` as a JSON string, quotes included.
std::string JsonString(const std::string& text);

// True when `text` begins with `prefix`, ASCII letter case ignored.
bool StartsWithNoCase(const std::string& text, const char* prefix);

}  // namespace devhost

#endif  // HALDEN_PLATFORM_DEVHOST_HOSTTEXT_H_
