// Charset conversion between 8-bit text and wchar_t through the C library's
// iconv.
//
// A charset name "" is the codeset of the calling thread's current locale
// (LC_CTYPE), read at the moment of the call; the library never sets the
// locale itself. Conversion replaces rather than fails: each failing iconv
// step (a character the target cannot hold, a malformed or cut sequence, a
// character that needs more room than the output has left) writes one '?'
// and skips one input unit (a byte, or a wide character). Every conversion
// opens and closes its own descriptor, so any number of threads may convert
// at once. The New... arrays belong to the caller (delete[]).
#ifndef HALDEN_FOUNDATION_OSDEP_ICONV_H_
#define HALDEN_FOUNDATION_OSDEP_ICONV_H_

#include <cstdint>

namespace halden {
namespace kel {
namespace osdep {

// The charset name of the wide side of every conversion.
constexpr const char kWideCharset[] = "wchar_t";

// The output bound of a conversion to wide text: one wide character per
// input byte. The charset is not read. A null or inverted range counts as
// empty; a range of more than 0xFFFFFFFF bytes raises OutOfRange.
uint32_t MaxWideCountForNarrow(const char* start, const char* end, const char* charset);

// The output bound of a conversion from wide text: four bytes per wide
// character, checked (OutOfRange, "SafeInteger.h" line 163). The charset is
// not read. A null or inverted range counts as empty.
uint32_t MaxNarrowBytesForWide(const wchar_t* start, const wchar_t* end, const char* charset);

// Converts [in, inEnd) from `charset` into the wide space [out, *outEnd) and
// sets *outEnd to the end of the converted text; writes no NUL. Stops when
// the space is full, dropping the rest. A charset that iconv cannot open
// raises InvalidLocale (line 71, unit "IConv") with nothing written. A null
// or inverted input is empty; a null out is an empty space.
// REQUIRES: outEnd != null.
void IConvToWide(const char* in, const char* inEnd, const char* charset, wchar_t* out,
                 wchar_t** outEnd);

// The mirror of IConvToWide: wide [in, inEnd) into the bytes [out, *outEnd)
// in `charset` (note the charset comes last).
void IConvFromWide(const wchar_t* in, const wchar_t* inEnd, char* out, char** outEnd,
                   const char* charset);

// IConvToWide, answering the number of wide characters written.
uint32_t ConvertToWide(const char* in, const char* inEnd, const char* charset, wchar_t* out,
                       wchar_t** outEnd);

// IConvFromWide, answering the number of bytes written.
uint32_t ConvertFromWide(const wchar_t* in, const wchar_t* inEnd, const char* charset, char* out,
                         char** outEnd);

// Answers a new array of (input bytes + 1) wide characters holding the
// converted text and a NUL; stores the array in *array and the end of the
// converted text (where the NUL is) in *convertedEnd when they are non-null.
// An empty input gives an array holding only NUL and opens no descriptor.
// Raises OutOfRange when the array size does not fit 32 bits.
wchar_t* NewWideFromCharset(const char* in, const char* inEnd, const char* charset, wchar_t** array,
                            wchar_t** convertedEnd);
wchar_t* NewWideFromCharset(const char* in, const char* inEnd, const char* charset);
// Converts the bytes of text before its first NUL, at most maxLength of
// them; a null text or a maxLength of 0 or less gives the empty array. No
// byte at or after text + maxLength is read.
wchar_t* NewWideFromCharset(const char* text, int maxLength, const char* charset);

// Answers a new array of (4 bytes per wide character + 1) bytes holding the
// converted text and a NUL, as NewWideFromCharset does.
char* NewNarrowFromWide(const wchar_t* in, const wchar_t* inEnd, const char* charset, char** array,
                        char** convertedEnd);
char* NewNarrowFromWide(const wchar_t* in, const wchar_t* inEnd, const char* charset);
// Converts a NUL-terminated text; a null text converts as empty.
char* NewNarrowFromWide(const wchar_t* text, const char* charset);

}  // namespace osdep
}  // namespace kel
}  // namespace halden

#endif  // HALDEN_FOUNDATION_OSDEP_ICONV_H_
