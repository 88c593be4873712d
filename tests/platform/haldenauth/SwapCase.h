// Test helper: a name with the letter case of its ASCII letters swapped,
// every other byte as it was.
#ifndef HALDEN_TESTS_PLATFORM_HALDENAUTH_SWAPCASE_H_
#define HALDEN_TESTS_PLATFORM_HALDENAUTH_SWAPCASE_H_

#include <string>

namespace haldenauth_test {

inline std::string SwapCase(std::string name) {
  for (char& c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') {
      c = static_cast<char>(u - 'a' + 'A');
    } else if (u >= 'A' && u <= 'Z') {
      c = static_cast<char>(u - 'A' + 'a');
    }
  }
  return name;
}

}  // namespace haldenauth_test

#endif  // HALDEN_TESTS_PLATFORM_HALDENAUTH_SWAPCASE_H_
