// The one writer of the library's XML: a pass that either counts the bytes of
// a text or writes them into a caller's region, so that a size query and the
// write that follows it agree byte for byte. Internal; one pass per thread.
#ifndef HALDEN_PLATFORM_HALDENAUTH_XMLSINK_H_
#define HALDEN_PLATFORM_HALDENAUTH_XMLSINK_H_

#include <cstdint>
#include <cstring>
#include <string_view>

namespace haldenauth {

class XmlSink {
 public:
  XmlSink(const XmlSink&) = delete;
  XmlSink& operator=(const XmlSink&) = delete;
  XmlSink(XmlSink&&) = delete;
  XmlSink& operator=(XmlSink&&) = delete;

  // Counts only.
  XmlSink() : cursor_(nullptr), end_(nullptr), count_(0) {}
  // Writes at [cursor, end). A byte that would pass end raises
  // halden::kel::exception::BufferOverflow, with the bytes before it written.
  XmlSink(char* cursor, char* end) : cursor_(cursor), end_(end), count_(0) {}

  // Markup, as it stands. Inline, so that the copy of a literal is too.
  void Markup(std::string_view text) {
    if (text.size() > UINT32_MAX) RaiseTooLong();
    Put(text.data(), static_cast<uint32_t>(text.size()));
  }
  // Element text: "&", "<", ">" and carriage return as references.
  void Text(std::string_view text);
  // ' name="value"', the value escaped for a double-quoted attribute (also
  // tab, line feed and carriage return, which attribute parsing would turn
  // into blanks).
  void Attribute(std::string_view name, std::string_view value);

  // Bytes counted or written so far. Raises halden::kel::exception::OutOfRange
  // when a text passes 32 bits.
  uint32_t Count() const { return count_; }

 private:
  void Put(const char* bytes, uint32_t n) {
    if (n > UINT32_MAX - count_) RaiseTooLong();
    if (cursor_ != nullptr) {
      if (end_ < cursor_ || static_cast<uint32_t>(end_ - cursor_) < n) RaiseOverflow();
      std::memcpy(cursor_, bytes, n);
      cursor_ += n;
    }
    count_ += n;
  }
  [[noreturn]] static void RaiseTooLong();
  [[noreturn]] static void RaiseOverflow();
  void PutEscaped(std::string_view text, bool attribute);

  char* cursor_;  // null: counting
  char* end_;
  uint32_t count_;
};

}  // namespace haldenauth

#endif  // HALDEN_PLATFORM_HALDENAUTH_XMLSINK_H_
