// std::string helpers for text that may hold a secret (a password, a
// credential, a session secret, an answer of stored credentials): growth that
// wipes the block it leaves, a wipe of a string's whole block, a guard that
// wipes at scope exit, and an HTTP answer body that is wiped when the server
// library lets it go. Stateless; each call works on the caller's objects.
#ifndef HALDEN_PLATFORM_DEVHOST_SECRETTEXT_H_
#define HALDEN_PLATFORM_DEVHOST_SECRETTEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <httplib.h>

namespace devhost {

// Appends `more` to *text. When the block must grow, the bytes move to a new
// one (twice as large, but at most `maxCapacity` unless more is needed) and
// the old one is wiped before it is freed.
void AppendWiping(std::string* text, std::string_view more, size_t maxCapacity = SIZE_MAX);

// Wipes every byte of the block of *text up to its capacity, the bytes a move
// left behind in a short string's inner buffer included, and empties it.
void WipeBlock(std::string* text);

// Wipes a string's block when the scope ends, whichever way it ends.
class WipeOnExit {
 public:
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;
  explicit WipeOnExit(std::string* text) : text_(text) {}
  ~WipeOnExit() { WipeBlock(text_); }

 private:
  std::string* const text_;
};

// Makes *body the answer of `res` with the Content-Type `type`. The text moves
// into a block that the answer owns and that is wiped when the server library
// releases the answer, so the library never holds a copy of its own; *body is
// left empty and wiped. An empty *body gives an empty answer.
void SetSecretContent(httplib::Response& res, std::string* body, const std::string& type);

}  // namespace devhost

#endif  // HALDEN_PLATFORM_DEVHOST_SECRETTEXT_H_
