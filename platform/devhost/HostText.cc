/*
 * Formats the host's log lines and quotes text for logs and JSON. A request's line is put together
 * in one string, with address, path and user name escaped, and then goes out through the error
 * logger. The two quoting functions differ on purpose: log text is cut short and reduced to ASCII,
 * while a JSON string keeps its full length.
 */
#include "platform/devhost/HostText.h"

#include <cstdio>
#include <cstring>

namespace devhost {
namespace {

constexpr char kProgram[] = "haldenauth-devhost";
constexpr char kHex[] = "0123456789abcdef";

// Bytes from 0x80 up come back unchanged, and the locale plays no part, unlike with tolower.
unsigned char Lower(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

}  // namespace

void LogError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
}

void LogProgress(const std::string& message) {
  std::fprintf(stdout, "%s: %s\n", kProgram, message.c_str());
  std::fflush(stdout);
}

void LogRequest(const httplib::Request& req, int status, const std::string* user,
                const std::string& why) {
  std::string line = Printable(req.remote_addr) + " " + req.method + " " + Printable(req.path) +
                     " " + std::to_string(status);
  if (user != nullptr) line += " user=" + Printable(*user);
  // `why` goes out as given, so callers run request text through Printable before putting it
  // there.
  if (!why.empty()) line += " (" + why + ")";
  LogError(line);
}

std::string Printable(const std::string& text) {
  std::string out;
  // The limit counts input bytes: 64 unprintable ones still give 256 characters, then the dots.
  for (size_t i = 0; i < text.size() && i < 64; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\x";
      // A line feed (0x0A) becomes \x0a, so a value cannot start a new log line.
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  if (text.size() > 64) out += "...";
  return out;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (c < 0x20) {
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  out.push_back('"');
  return out;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  // This test keeps the loop inside `text`; an empty prefix matches everything.
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (Lower(text[i]) != Lower(prefix[i])) return false;
  }
  return true;
}

}  // namespace devhost
