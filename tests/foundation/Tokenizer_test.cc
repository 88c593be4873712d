#include "foundation/Tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halden {
namespace kel {
namespace {

std::vector<std::string> Tokens(const char* text, const char* delimiters, bool empty) {
  Tokenizer<LocaleString> tokenizer(text, delimiters, empty);
  std::vector<std::string> out;
  while (tokenizer.HasMoreTokens()) {
    LocaleString token = tokenizer.NextToken();
    out.emplace_back(token.CStr(), token.Length());
    if (out.size() > 16) break;  // a cursor that stopped moving
  }
  return out;
}

TEST(Tokenizer, Splits) {
  using List = std::vector<std::string>;
  struct Row {
    const char* text;
    const char* delimiters;
    bool empty;
    List expected;
  };
  const Row rows[] = {
      {"$a$$b$", "$", false, {"a", "b"}},
      {"abc", "$", false, {"abc"}},
      {"", "$", false, {}},
      {"$$$", "$", false, {}},
      {"a$b", "", false, {"a$b"}},
      {"$1$c2VjcmV0$rest", "$", false, {"1", "c2VjcmV0", "rest"}},
      {"a,b;;c", ",;", false, {"a", "b", "c"}},
      {"a$b", "$", true, {"a", "b"}},
      {"a$b$", "$", true, {"a", "b", ""}},
      {"$$", "$", true, {"", "", ""}},
      {"", "$", true, {""}},
      {"$a$$b$", "$", true, {"", "a", "", "b", ""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << '"' << row.text << "\" empty=" << row.empty);
    EXPECT_EQ(Tokens(row.text, row.delimiters, row.empty), row.expected);
  }
}

TEST(Tokenizer, NextTokenPastTheEndIsEmptyAndStaysDone) {
  Tokenizer<LocaleString> tokenizer("a", "$");
  ASSERT_TRUE(tokenizer.HasMoreTokens());
  EXPECT_STREQ(tokenizer.NextToken().CStr(), "a");
  EXPECT_FALSE(tokenizer.HasMoreTokens());
  EXPECT_TRUE(tokenizer.NextToken().Empty());
  EXPECT_TRUE(tokenizer.NextToken().Empty());
  EXPECT_FALSE(tokenizer.HasMoreTokens());
}

TEST(Tokenizer, KeepsItsOwnCopies) {
  LocaleString text("x$y");
  LocaleString delimiters("$");
  Tokenizer<LocaleString> tokenizer(text, delimiters);
  text.Assign("changed");
  delimiters.Assign("y");
  EXPECT_STREQ(tokenizer.NextToken().CStr(), "x");
  Tokenizer<LocaleString> copy(tokenizer);
  EXPECT_STREQ(tokenizer.NextToken().CStr(), "y");
  EXPECT_STREQ(copy.NextToken().CStr(), "y");
  EXPECT_FALSE(copy.HasMoreTokens());
}

}  // namespace
}  // namespace kel
}  // namespace halden
