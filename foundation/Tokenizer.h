// Splits a text into tokens separated by any element of a delimiter set.
//
// A one-way cursor over its own copies of the text and the set; not
// synchronised. Call HasMoreTokens before each NextToken. Without empty
// tokens, leading delimiters and runs of delimiters yield nothing; with them,
// every delimiter ends a token (a trailing delimiter and an empty text give a
// final empty token). S is a string type of foundation/StringBase.h.
#ifndef HALDEN_FOUNDATION_TOKENIZER_H_
#define HALDEN_FOUNDATION_TOKENIZER_H_

#include <cstdint>

#include "foundation/StringBase.h"

namespace halden {
namespace kel {

template <typename S>
class Tokenizer {
 public:
  Tokenizer(const Tokenizer& other) = default;
  Tokenizer& operator=(const Tokenizer& other) = default;
  Tokenizer(Tokenizer&& other) = default;
  Tokenizer& operator=(Tokenizer&& other) = default;

  // Copies text and delimiters and skips leading delimiters (unless
  // returnEmptyTokens is set).
  Tokenizer(const S& text, const S& delimiters, bool returnEmptyTokens = false)
      : text_(text),
        delimiters_(delimiters),
        position_(0),
        length_(text.Length()),
        returnEmptyTokens_(returnEmptyTokens) {
    SkipDelimiters();
  }
  virtual ~Tokenizer() = default;

  bool HasMoreTokens() const {
    return returnEmptyTokens_ ? position_ <= length_ : position_ < length_;
  }

  // Returns the elements up to the next delimiter (or the end) and steps over
  // that delimiter. Past the end it returns an empty token and only moves
  // the cursor.
  S NextToken() {
    S token;
    while (position_ < length_ && !IsDelimiter(text_[position_])) {
      token.Append(text_[position_]);
      ++position_;
    }
    ++position_;
    SkipDelimiters();
    return token;
  }

  // Without empty tokens, moves the cursor over delimiters; else nothing.
  void SkipDelimiters() {
    if (returnEmptyTokens_) return;
    while (position_ < length_ && IsDelimiter(text_[position_])) ++position_;
  }

 private:
  bool IsDelimiter(typename S::value_type ch) const { return delimiters_.Find(ch, 0) != S::kNpos; }

  S text_;
  S delimiters_;
  uint32_t position_;  // next element to read; reaches length_ + 1 at the end
  uint32_t length_;
  bool returnEmptyTokens_;
};

}  // namespace kel
}  // namespace halden

#endif  // HALDEN_FOUNDATION_TOKENIZER_H_
