// Test helper: makes a locale current for the calling thread and restores
// the previous one when it goes out of scope.
#ifndef HALDEN_TESTS_FOUNDATION_SCOPEDLOCALE_H_
#define HALDEN_TESTS_FOUNDATION_SCOPEDLOCALE_H_

#include <locale.h>

namespace halden {
namespace kel {
namespace testing {

class ScopedLocale {
 public:
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

  explicit ScopedLocale(const char* name)
      : locale_(newlocale(LC_ALL_MASK, name, static_cast<locale_t>(0))),
        previous_(locale_ != static_cast<locale_t>(0) ? uselocale(locale_)
                                                      : static_cast<locale_t>(0)) {}
  ~ScopedLocale() {
    if (locale_ == static_cast<locale_t>(0)) return;
    uselocale(previous_);
    freelocale(locale_);
  }

  // False when the machine lacks the locale (nothing was changed).
  bool Active() const { return locale_ != static_cast<locale_t>(0); }

 private:
  locale_t locale_;
  locale_t previous_;
};

}  // namespace testing
}  // namespace kel
}  // namespace halden

#endif  // HALDEN_TESTS_FOUNDATION_SCOPEDLOCALE_H_
