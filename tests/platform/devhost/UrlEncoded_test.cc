#include "platform/devhost/UrlEncoded.h"

#include <gtest/gtest.h>

#include <string>

namespace devhost {
namespace {

TEST(UrlEncoded, DecodeComponentTable) {
  struct Row {
    const char* in;
    std::string out;
  };
  const Row rows[] = {
      {"", ""},         {"plain", "plain"}, {"a+b", "a b"},
      {"%41%62", "Ab"}, {"%3d%3D", "=="},   {"%00x", std::string("\0x", 2)},
      {"%ff", "\xff"},  {"%", "%"},  // too short: kept
      {"%4", "%4"},                  // too short: kept
      {"%zz1", "%zz1"},              // not hex: kept
      {"100%", "100%"}, {"%2B+", "+ "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(DecodeUrlComponent(row.in), row.out);
  }
}

TEST(UrlEncoded, ParseKeepsOrderAndSplitsAtTheFirstEquals) {
  const NameValueList list = ParseUrlEncoded("user=al%20ice&&x=ab==&flag&=v&user=second");
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0], (std::pair<std::string, std::string>("user", "al ice")));
  EXPECT_EQ(list[1], (std::pair<std::string, std::string>("x", "ab==")));
  EXPECT_EQ(list[2], (std::pair<std::string, std::string>("flag", "")));
  EXPECT_EQ(list[3], (std::pair<std::string, std::string>("", "v")));
  // The first of two equal names is the one found.
  ASSERT_NE(FindValue(list, "user"), nullptr);
  EXPECT_EQ(*FindValue(list, "user"), "al ice");
  EXPECT_EQ(FindValue(list, "USER"), nullptr);
  EXPECT_EQ(FindValue(list, "missing"), nullptr);
  EXPECT_TRUE(ParseUrlEncoded("").empty());
  EXPECT_TRUE(ParseUrlEncoded("&&&").empty());
}

}  // namespace
}  // namespace devhost
