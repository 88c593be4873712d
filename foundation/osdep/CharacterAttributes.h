// Character classification and case mapping under a std::locale.
//
// A CharacterAttributes holds one locale, fixed at construction: the classic
// "C" locale by default, or one chosen by name. Every operation only reads,
// so one object may be used from several threads at once. Each operation
// looks its std::ctype facet up in the held locale; nothing is cached.
#ifndef HALDEN_FOUNDATION_OSDEP_CHARACTERATTRIBUTES_H_
#define HALDEN_FOUNDATION_OSDEP_CHARACTERATTRIBUTES_H_

#include <locale>

namespace halden {
namespace kel {
namespace osdep {

class CharacterAttributes {
 public:
  // Copies share the locale (std::locale is reference-counted). There is no
  // assignment: an object never changes its locale.
  CharacterAttributes(const CharacterAttributes& other) = default;
  CharacterAttributes& operator=(const CharacterAttributes& other) = delete;

  // Holds a copy of the classic locale.
  CharacterAttributes();
  // Holds std::locale(name). Raises exception::InvalidArgument2 with
  // "Invalid argument(s): " and the standard library's reason when the
  // system has no such locale (a null name included).
  explicit CharacterAttributes(const char* name);
  ~CharacterAttributes();

  // The process-wide classic locale, built from "C" once (thread-safe) and
  // destroyed at exit. The reference stays valid until then.
  static const std::locale& GetClassicLocale();

  const std::locale& GetLocale() const { return locale_; }

  // 8-bit classification: the byte's entry, by its unsigned value 0-255, in
  // the mask table of the locale's std::ctype<char>. Alnum and graph test
  // for any of their bits.
  bool IsAlpha(char c) const;
  bool IsAlnum(char c) const;
  bool IsDigit(char c) const;
  bool IsXDigit(char c) const;
  bool IsUpper(char c) const;
  bool IsLower(char c) const;
  bool IsSpace(char c) const;
  bool IsPunct(char c) const;
  bool IsPrint(char c) const;
  bool IsGraph(char c) const;
  bool IsCntrl(char c) const;

  // Wide classification through the locale's std::ctype<wchar_t>.
  bool IsAlpha(wchar_t c) const;
  bool IsAlnum(wchar_t c) const;
  bool IsDigit(wchar_t c) const;
  bool IsXDigit(wchar_t c) const;
  bool IsUpper(wchar_t c) const;
  bool IsLower(wchar_t c) const;
  bool IsSpace(wchar_t c) const;
  bool IsPunct(wchar_t c) const;
  bool IsPrint(wchar_t c) const;
  bool IsGraph(wchar_t c) const;
  bool IsCntrl(wchar_t c) const;

  // Case mapping by the locale's facet; a character without a mapping comes
  // back unchanged.
  char ToUpper(char c) const;
  char ToLower(char c) const;
  wchar_t ToUpper(wchar_t c) const;
  wchar_t ToLower(wchar_t c) const;

 private:
  bool Is(std::ctype_base::mask m, char c) const;
  bool Is(std::ctype_base::mask m, wchar_t c) const;

  std::locale locale_;
};

}  // namespace osdep
}  // namespace kel
}  // namespace halden

#endif  // HALDEN_FOUNDATION_OSDEP_CHARACTERATTRIBUTES_H_
