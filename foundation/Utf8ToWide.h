// Strict UTF-8 decoder: 8-bit UTF-8 text to 4-byte wchar_t code points.
//
// Sequences of one to six bytes carry values up to 0x7FFFFFFF; surrogates and
// values beyond Unicode are decoded like any other. Every malformed, overlong
// or impossible sequence raises exception::InvalidSequence (unit
// "Utf8ToWide"); nothing is ever replaced. Pure functions, thread-safe. The
// arrays of NewWideFromUtf8 belong to the caller (delete[]).
#ifndef HALDEN_FOUNDATION_UTF8TOWIDE_H_
#define HALDEN_FOUNDATION_UTF8TOWIDE_H_

#include <cstdint>

namespace halden {
namespace kel {

// Decodes the sequence whose lead byte is at p and answers its length (1 to
// 6). *out receives the value, or 0 when measureOnly is set (the sequence is
// validated all the same). When the lead announces more bytes than remain
// before end, the length is answered at once without looking past end: the
// caller compares it with what is left. Raises InvalidSequence for a
// malformed sequence. REQUIRES: p < end, out != null.
uint32_t DecodeUtf8Char(wchar_t* out, const char* p, const char* end, bool measureOnly);

// Decodes sequences from *cursor into [out, outEnd) while input remains and
// the output has room; answers the number of code points stored. *cursor is
// left after the last sequence decoded; a sequence cut by end is neither
// stored nor passed (the cursor stays on its lead). On InvalidSequence the
// cursor is left on the malformed sequence and the slots filled are kept.
// Slots of [out, outEnd) past those stored may be overwritten (the ASCII
// path widens eight bytes at once). REQUIRES: *cursor and out non-null.
uint32_t DecodeUtf8Into(const char** cursor, const char* end, wchar_t* out, wchar_t* outEnd);

// DecodeUtf8Into after argument checks: a null out or outEnd < out raises
// InvalidArgument (line 272); a null cursor (or *cursor) answers 0.
uint32_t DecodeUtf8Checked(const char** cursor, const char* end, wchar_t* out, wchar_t* outEnd);
uint32_t DecodeUtf8Checked(char** cursor, const char* end, wchar_t* out, wchar_t* outEnd);

// Decodes all of [start, end) into [out, outEnd) and answers the number of
// code points stored. Raises BufferOverflow (line 299) when the output is too
// small or the last sequence is cut; InvalidSequence for malformed input.
uint32_t ConvertUtf8ToWide(const char* start, const char* end, wchar_t* out, wchar_t* outEnd);

// Answers the number of code points in [start, end), validating every
// sequence: a sequence cut by end raises InvalidSequence (line 171). A null
// start or a range that is empty (or inverted) answers 0.
uint32_t CountUtf8CodePoints(const char* start, const char* end);
// The same over mutable text.
uint32_t CountUtf8CodePoints(char* start, char* end);

// Decodes the first sequence of [start, end) into *out and answers the
// position after it. A null start or an empty range sets *out to 0 and
// answers start; a sequence cut by end raises InvalidSequence (line 323).
const char* NextUtf8CodePoint(const char* start, const char* end, wchar_t* out);

// Answers a new array (delete[]) holding the decoded `length` bytes of text
// and a NUL. A null text or a length of 0 or less gives an array holding only
// NUL. Raises InvalidSequence for malformed text, OutOfRange ("SafeInteger.h",
// lines 125 / 163) when the size does not fit 32 bits.
wchar_t* NewWideFromUtf8(const char* text, int length);

}  // namespace kel
}  // namespace halden

#endif  // HALDEN_FOUNDATION_UTF8TOWIDE_H_
