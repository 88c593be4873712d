#include "platform/devhost/DevHostOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace devhost {
namespace {

bool Parse(std::vector<const char*> args, DevHostOptions* options, std::string* error) {
  args.insert(args.begin(), "haldenauth-devhost");
  return ParseOptions(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(DevHostOptions, DefaultsListenOnLoopback) {
  DevHostOptions options;
  std::string error;
  ASSERT_TRUE(Parse({}, &options, &error)) << error;
  EXPECT_EQ(options.listenAddress, "127.0.0.1");
  EXPECT_EQ(options.port, 8080);
  EXPECT_FALSE(options.initStore);
  EXPECT_FALSE(options.allowAnonymous);
  EXPECT_TRUE(options.certificateFile.empty());
}

TEST(DevHostOptions, ValuesInBothSpellings) {
  DevHostOptions options;
  std::string error;
  ASSERT_TRUE(
      Parse({"--port=0", "--listen", "::1", "--share-dir", "/s", "--service=/x.so", "--store",
             "st.xml", "--init-store", "--cert", "c.pem", "--key=k.pem", "--session-timeout", "5",
             "--session-lifetime=50", "--threads=3", "--max-sessions", "7", "--allow-anonymous"},
            &options, &error))
      << error;
  EXPECT_EQ(options.port, 0);
  EXPECT_EQ(options.listenAddress, "::1");
  EXPECT_EQ(options.shareDirectory, "/s");
  EXPECT_EQ(options.serviceLibrary, "/x.so");
  EXPECT_EQ(options.storeFile, "st.xml");
  EXPECT_TRUE(options.initStore);
  EXPECT_EQ(options.certificateFile, "c.pem");
  EXPECT_EQ(options.keyFile, "k.pem");
  EXPECT_EQ(options.sessionTimeoutSeconds, 5);
  EXPECT_EQ(options.sessionLifetimeSeconds, 50);
  EXPECT_EQ(options.threads, 3);
  EXPECT_EQ(options.maxSessions, 7u);
  EXPECT_TRUE(options.allowAnonymous);
}

TEST(DevHostOptions, RefusalsSayWhy) {
  struct Row {
    std::vector<const char*> args;
    const char* says;
  };
  const Row rows[] = {
      {{"--port"}, "needs a value"},
      {{"--port", "65536"}, "not a number from 0 to 65535"},
      {{"--port", "-1"}, "not a number"},
      {{"--port", "80x"}, "not a number"},
      {{"--port", ""}, "not a number"},
      {{"--threads", "0"}, "not a number from 1"},
      {{"--session-timeout", "0"}, "not a number from 1"},
      {{"--listen="}, "needs an address"},
      {{"--cert", "c.pem"}, "--cert and --key go together"},
      {{"--key", "k.pem"}, "--cert and --key go together"},
      {{"--init-store=yes"}, "takes no value"},
      {{"--verbose"}, "unknown argument '--verbose'"},
      {{"stray"}, "unknown argument 'stray'"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.says);
    DevHostOptions options;
    std::string error;
    EXPECT_FALSE(Parse(row.args, &options, &error));
    EXPECT_NE(error.find(row.says), std::string::npos) << error;
  }
}

TEST(DevHostOptions, HelpNamesEveryOptionAndTheExitCodes) {
  DevHostOptions options;
  std::string error;
  ASSERT_TRUE(Parse({"-h"}, &options, &error));
  EXPECT_TRUE(options.help);
  const std::string help = HelpText();
  for (const char* word :
       {"--listen", "--port", "--share-dir", "--service", "--store", "--init-store", "--cert",
        "--key", "--session-timeout", "--session-lifetime", "--max-sessions", "--threads",
        "--allow-anonymous", "--help", "X-Halden-Session", "Exit status"}) {
    SCOPED_TRACE(word);
    EXPECT_NE(help.find(word), std::string::npos);
  }
}

// Beyond loopback the host warns that logins travel in the clear over HTTP.
TEST(DevHostOptions, LoopbackAddresses) {
  const struct {
    const char* address;
    bool loopback;
  } rows[] = {
      {"127.0.0.1", true},     {"127.255.0.9", true},
      {"::1", true},           {"::ffff:127.0.0.1", true},
      {"localhost", true},     {"LocalHost", true},
      {"0.0.0.0", false},      {"::", false},
      {"192.168.1.10", false}, {"128.0.0.1", false},
      {"::2", false},          {"::ffff:10.0.0.1", false},
      {"fe80::1", false},      {"localhost.", false},
      {"my-host", false},      {"", false},
      {"127.0.0.1 ", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.address);
    EXPECT_EQ(IsLoopbackAddress(row.address), row.loopback);
  }
}

}  // namespace
}  // namespace devhost
