// Lenient UTF-8 encoder: 4-byte wchar_t code points to 8-bit UTF-8 text.
//
// Values up to 0x7FFFFFFF become sequences of one to six bytes; a value that
// UTF-8 cannot carry (0x80000000 and above, read unsigned) becomes the one
// byte '?' and is measured as one byte. Pure functions, thread-safe. The
// arrays of NewUtf8FromWide belong to the caller (delete[]).
#ifndef HALDEN_FOUNDATION_WIDETOUTF8_H_
#define HALDEN_FOUNDATION_WIDETOUTF8_H_

#include <cstdint>

namespace halden {
namespace kel {

// Answers the encoded length of value (1 to 6), or -1 when UTF-8 cannot
// carry it (also when only measuring). Unless measureOnly, writes the
// sequence at out, or answers -2 and writes nothing when it would pass
// outEnd.
int32_t EncodeUtf8Char(char* out, char* outEnd, wchar_t value, bool measureOnly);

// Answers the UTF-8 byte count of [start, end), a value that cannot be
// encoded counting one. Stops before the first character that would take the
// total beyond *limit (a null limit means 0xFFFFFFFF); the answer does not
// tell whether it stopped. A null start or an empty range answers 0.
uint32_t MeasureUtf8(const wchar_t* start, const wchar_t* end, const uint32_t* limit);

// MeasureUtf8 with the given limit.
uint32_t Utf8LengthWithin(const wchar_t* start, const wchar_t* end, uint32_t limit);

// MeasureUtf8 without a limit (0xFFFFFFFF); a null text counts as empty.
uint32_t Utf8Length(const wchar_t* start, const wchar_t* end);
uint32_t Utf8Length(const wchar_t* text);

// Encodes characters from *cursor into [out, outEnd) while both last and
// each whole sequence fits; answers the bytes written and leaves *cursor on
// the first character not written. Raises InvalidArgument (line 230) for a
// null out or outEnd < out; a null cursor (or *cursor) answers 0.
uint32_t EncodeUtf8Into(const wchar_t** cursor, const wchar_t* end, char* out, char* outEnd);
uint32_t EncodeUtf8Into(wchar_t** cursor, const wchar_t* end, char* out, char* outEnd);

// Encodes all of [start, end) into [out, outEnd) and answers the bytes
// written; raises BufferOverflow (line 262) when not every character fits.
uint32_t ConvertWideToUtf8(const wchar_t* start, const wchar_t* end, char* out, char* outEnd);

// Answers a new array (delete[]) holding the UTF-8 text of [start, end) and a
// NUL; a null start gives an array holding only NUL, an inverted range
// raises BufferOverflow (line 204). The second form encodes a NUL-terminated
// text (null counts as empty); the third is the first over mutable text.
char* NewUtf8FromWide(const wchar_t* start, const wchar_t* end);
char* NewUtf8FromWide(const wchar_t* text);
char* NewUtf8FromWide(wchar_t* start, wchar_t* end);

}  // namespace kel
}  // namespace halden

#endif  // HALDEN_FOUNDATION_WIDETOUTF8_H_
