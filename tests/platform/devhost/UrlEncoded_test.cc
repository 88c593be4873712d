#include "platform/devhost/UrlEncoded.h"

#include <gtest/gtest.h>

#include <algorithm>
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
  NameValueList list;
  ASSERT_TRUE(ParseUrlEncoded("user=al%20ice&&x=ab==&flag&=v&user=second", 16, &list));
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
  EXPECT_TRUE(ParseUrlEncoded("", 16, &list));
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(ParseUrlEncoded("&&&", 16, &list));
  EXPECT_TRUE(list.empty());
}

// The list holds at most the bound of pairs, and what it takes follows the
// pairs stored, not the separators: a text of separators alone costs nothing.
TEST(UrlEncoded, ParseIsBoundedByTheNumberOfPairs) {
  const struct {
    std::string text;
    size_t maxPairs;
    bool ok;
    size_t pairs;
  } rows[] = {
      {"a=1&b=2&c=3", 3, true, 3},
      {"a=1&b=2&c=3", 2, false, 0},
      {"a=1&&&&b=2&", 2, true, 2},  // empty pairs do not count
      {std::string(1 << 20, '&'), 0, true, 0},
      {"a", 0, false, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text.substr(0, 16) + " / " + std::to_string(row.maxPairs));
    NameValueList list = {{"stale", "value"}};
    EXPECT_EQ(ParseUrlEncoded(row.text, row.maxPairs, &list), row.ok);
    EXPECT_EQ(list.size(), row.pairs);
    EXPECT_LE(list.capacity(), std::max<size_t>(row.pairs, 1));
  }
  // A megabyte of empty fields "a&a&..." (half a million pairs) over the bound
  // is refused before anything is stored.
  std::string many;
  for (int i = 0; i < (1 << 19); ++i) many += "a&";
  NameValueList list;
  EXPECT_FALSE(ParseUrlEncoded(many, 1024, &list));
  EXPECT_EQ(list.capacity(), 0u);
}

}  // namespace
}  // namespace devhost
