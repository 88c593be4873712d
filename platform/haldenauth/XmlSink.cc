/*
 * Escapes values on their way into an XmlSink and raises the sink's two errors. Text and Attribute
 * both go through PutEscaped, which cuts a value at the bytes marked in a compile-time table and
 * hands the pieces to Markup, so counting and writing take the same path.
 */
#include "platform/haldenauth/XmlSink.h"

#include "foundation/Exception.h"
#include "foundation/SafeInteger.h"

namespace haldenauth {
namespace {

// Which bytes become references: kInText in element text and attribute
// values, kInAttribute in attribute values only.
constexpr unsigned char kInText = 1;
// Separate bits, so one byte can have both: '&' gets 1 | 2 = 3, the double quote only 2.
constexpr unsigned char kInAttribute = 2;

struct EscapeTable {
  unsigned char kind[256];
  const char* entity[256];
};

constexpr EscapeTable MakeEscapeTable() {
  // Zeroed, so unmarked bytes pass unchanged. Their entity is null, so a kind must not be set
  // without one.
  EscapeTable t{};
  t.kind[static_cast<unsigned char>('&')] = kInText | kInAttribute;
  t.entity[static_cast<unsigned char>('&')] = "&amp;";
  t.kind[static_cast<unsigned char>('<')] = kInText | kInAttribute;
  t.entity[static_cast<unsigned char>('<')] = "&lt;";
  t.kind[static_cast<unsigned char>('>')] = kInText | kInAttribute;
  t.entity[static_cast<unsigned char>('>')] = "&gt;";
  t.kind[static_cast<unsigned char>('\r')] = kInText | kInAttribute;
  t.entity[static_cast<unsigned char>('\r')] = "&#13;";
  t.kind[static_cast<unsigned char>('"')] = kInAttribute;
  t.entity[static_cast<unsigned char>('"')] = "&quot;";
  t.kind[static_cast<unsigned char>('\t')] = kInAttribute;
  t.entity[static_cast<unsigned char>('\t')] = "&#9;";
  t.kind[static_cast<unsigned char>('\n')] = kInAttribute;
  t.entity[static_cast<unsigned char>('\n')] = "&#10;";
  return t;
}

constexpr EscapeTable kEscapes = MakeEscapeTable();

}  // namespace

void XmlSink::RaiseTooLong() {
  halden::kel::Raise(halden::kel::exception::OutOfRange(), __LINE__, "XmlSink.cc");
}

void XmlSink::RaiseOverflow() {
  halden::kel::Raise(halden::kel::exception::BufferOverflow(), __LINE__, "XmlSink.cc");
}

void XmlSink::PutEscaped(std::string_view text, bool attribute) {
  const unsigned char mask = attribute ? kInAttribute : kInText;
  const char* run = text.data();
  const char* const end = run + text.size();
  for (const char* p = run; p != end; ++p) {
    // char may be signed; without the cast a UTF-8 byte such as 0xC3 could index below the table.
    const unsigned char byte = static_cast<unsigned char>(*p);
    if ((kEscapes.kind[byte] & mask) == 0) continue;
    // Sends the plain bytes before the reference: a<b goes out as "a", "&lt;", "b".
    Markup(std::string_view(run, static_cast<size_t>(p - run)));
    Markup(kEscapes.entity[byte]);
    run = p + 1;
  }
  Markup(std::string_view(run, static_cast<size_t>(end - run)));
}

void XmlSink::Text(std::string_view text) { PutEscaped(text, false); }

void XmlSink::Attribute(std::string_view name, std::string_view value) {
  Markup(" ");
  Markup(name);
  Markup("=\"");
  PutEscaped(value, true);
  Markup("\"");
}

}  // namespace haldenauth
