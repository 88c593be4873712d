#include "foundation/osdep/CharacterAttributes.h"

#include <exception>

#include "foundation/Exception.h"
#include "foundation/osdep/OSException.h"

namespace halden {
namespace kel {
namespace osdep {

namespace {

using Mask = std::ctype_base::mask;

// The classes answer the masks of the platform's ctype tables; alnum and
// graph are unions of single classes.
static_assert(std::ctype_base::upper == 0x100 && std::ctype_base::lower == 0x200 &&
                  std::ctype_base::alpha == 0x400 && std::ctype_base::digit == 0x800 &&
                  std::ctype_base::xdigit == 0x1000 && std::ctype_base::space == 0x2000 &&
                  std::ctype_base::print == 0x4000 && std::ctype_base::cntrl == 0x2 &&
                  std::ctype_base::punct == 0x4 && std::ctype_base::alnum == 0xC00 &&
                  std::ctype_base::graph == 0xC04,
              "ctype masks");

const std::ctype<char>& NarrowFacet(const std::locale& locale) {
  return std::use_facet<std::ctype<char> >(locale);
}

const std::ctype<wchar_t>& WideFacet(const std::locale& locale) {
  return std::use_facet<std::ctype<wchar_t> >(locale);
}

// Builds the classic locale while the library loads, so that later callers
// find it ready.
const std::locale& kClassicAtLoad = CharacterAttributes::GetClassicLocale();

}  // namespace

const std::locale& CharacterAttributes::GetClassicLocale() {
  static const std::locale classic("C");
  return classic;
}

CharacterAttributes::CharacterAttributes() : locale_(GetClassicLocale()) {}

CharacterAttributes::CharacterAttributes(const char* name) {
  try {
    locale_ = std::locale(name);
  } catch (const std::exception& e) {
    exception::InvalidArgument2 local{LocaleString(e.what())};
    throw MakeThrownInvalidArgument2(local);
  }
}

CharacterAttributes::~CharacterAttributes() = default;

// std::ctype<char>::is indexes its table by the byte's unsigned value and
// the case mappings do the same, so a char above 0x7F is handed over as it
// is, whether char is signed or not; widening it to int here would index
// the table with a negative value where char is signed.
bool CharacterAttributes::Is(Mask m, char c) const { return NarrowFacet(locale_).is(m, c); }
bool CharacterAttributes::Is(Mask m, wchar_t c) const { return WideFacet(locale_).is(m, c); }

bool CharacterAttributes::IsAlpha(char c) const { return Is(std::ctype_base::alpha, c); }
bool CharacterAttributes::IsAlnum(char c) const { return Is(std::ctype_base::alnum, c); }
bool CharacterAttributes::IsDigit(char c) const { return Is(std::ctype_base::digit, c); }
bool CharacterAttributes::IsXDigit(char c) const { return Is(std::ctype_base::xdigit, c); }
bool CharacterAttributes::IsUpper(char c) const { return Is(std::ctype_base::upper, c); }
bool CharacterAttributes::IsLower(char c) const { return Is(std::ctype_base::lower, c); }
bool CharacterAttributes::IsSpace(char c) const { return Is(std::ctype_base::space, c); }
bool CharacterAttributes::IsPunct(char c) const { return Is(std::ctype_base::punct, c); }
bool CharacterAttributes::IsPrint(char c) const { return Is(std::ctype_base::print, c); }
bool CharacterAttributes::IsGraph(char c) const { return Is(std::ctype_base::graph, c); }
bool CharacterAttributes::IsCntrl(char c) const { return Is(std::ctype_base::cntrl, c); }

bool CharacterAttributes::IsAlpha(wchar_t c) const { return Is(std::ctype_base::alpha, c); }
bool CharacterAttributes::IsAlnum(wchar_t c) const { return Is(std::ctype_base::alnum, c); }
bool CharacterAttributes::IsDigit(wchar_t c) const { return Is(std::ctype_base::digit, c); }
bool CharacterAttributes::IsXDigit(wchar_t c) const { return Is(std::ctype_base::xdigit, c); }
bool CharacterAttributes::IsUpper(wchar_t c) const { return Is(std::ctype_base::upper, c); }
bool CharacterAttributes::IsLower(wchar_t c) const { return Is(std::ctype_base::lower, c); }
bool CharacterAttributes::IsSpace(wchar_t c) const { return Is(std::ctype_base::space, c); }
bool CharacterAttributes::IsPunct(wchar_t c) const { return Is(std::ctype_base::punct, c); }
bool CharacterAttributes::IsPrint(wchar_t c) const { return Is(std::ctype_base::print, c); }
bool CharacterAttributes::IsGraph(wchar_t c) const { return Is(std::ctype_base::graph, c); }
bool CharacterAttributes::IsCntrl(wchar_t c) const { return Is(std::ctype_base::cntrl, c); }

char CharacterAttributes::ToUpper(char c) const { return NarrowFacet(locale_).toupper(c); }
char CharacterAttributes::ToLower(char c) const { return NarrowFacet(locale_).tolower(c); }
wchar_t CharacterAttributes::ToUpper(wchar_t c) const { return WideFacet(locale_).toupper(c); }
wchar_t CharacterAttributes::ToLower(wchar_t c) const { return WideFacet(locale_).tolower(c); }

}  // namespace osdep
}  // namespace kel
}  // namespace halden
