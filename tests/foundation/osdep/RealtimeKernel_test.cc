#include "foundation/osdep/RealtimeKernel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "foundation/osdep/Sleep.h"

namespace halden {
namespace kel {
namespace osdep {
namespace {

// What the system file says, read independently of the code under test.
bool SystemFlag() {
  FILE* f = std::fopen("/sys/kernel/realtime", "rb");
  if (f == nullptr) return false;
  int c = std::fgetc(f);
  std::fclose(f);
  return c == '1';
}

// Asked by a static initialiser of this program, before main: the record
// it relies on is ready at load.
const bool g_askedAtStaticInit = IsRealtimeKernel();

class RealtimeKernelTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    dir_ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/realtimeXXXXXX";
    ASSERT_NE(mkdtemp(&dir_[0]), nullptr);
  }
  void TearDown() override {
    SetRealtimeFlagPathForTesting(nullptr);
    ResetRealtimeKernelForTesting();
    for (const std::string& f : files_) unlink(f.c_str());
    for (const std::string& d : dirs_) rmdir(d.c_str());
    rmdir(dir_.c_str());
  }

  // Writes `content` to a new file of the temporary directory; answers its path.
  const char* File(const std::string& name, const std::string& content) {
    std::string path = dir_ + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f != nullptr) {
      std::fwrite(content.data(), 1, content.size(), f);
      std::fclose(f);
    }
    files_.push_back(path);
    return Keep(path);
  }
  const char* Directory(const std::string& name) {
    std::string path = dir_ + "/" + name;
    EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
    dirs_.push_back(path);
    return Keep(path);
  }
  const char* Missing(const std::string& name) { return Keep(dir_ + "/" + name); }

 private:
  // The seam keeps the pointer, so the text must outlive the test.
  const char* Keep(const std::string& path) {
    paths_.push_back(path);
    return paths_.back().c_str();
  }

  std::string dir_;
  std::vector<std::string> files_, dirs_;
  std::deque<std::string> paths_;  // elements never move
};

TEST_F(RealtimeKernelTest, ReadsTheFirstByteOnly) {
  struct Row {
    const char* name;
    const char* path;
    bool expected;
  };
  const Row rows[] = {
      {"one", File("one", "1"), true},
      {"one then more", File("onex", "1x"), true},
      {"one newline", File("onenl", "1\n"), true},
      {"zero", File("zero", "0"), false},
      {"blank one", File("blank", " 1"), false},
      {"empty", File("empty", ""), false},
      {"missing", Missing("missing"), false},
      {"directory", Directory("dir"), false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    SetRealtimeFlagPathForTesting(r.path);
    bool out = !r.expected;  // sentinel: the answer is always written
    ReadRealtimeFlag(&out);
    EXPECT_EQ(out, r.expected);
  }
}

TEST_F(RealtimeKernelTest, AnswerIsReadOnceAndCached) {
  const char* path = File("flag", "1");
  SetRealtimeFlagPathForTesting(path);
  ResetRealtimeKernelForTesting();
  EXPECT_TRUE(IsRealtimeKernel());

  FILE* f = std::fopen(path, "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("0", f);
  std::fclose(f);
  EXPECT_TRUE(IsRealtimeKernel());  // a later change has no effect

  ResetRealtimeKernelForTesting();
  EXPECT_FALSE(IsRealtimeKernel());
}

std::atomic<int> g_reads(0);

// Counts the reads and stays inside long enough for the other threads to
// pile up on the record's lock.
void CountingReader(bool* out) {
  g_reads.fetch_add(1);
  SleepMilliseconds(20);
  ReadRealtimeFlag(out);
}

TEST_F(RealtimeKernelTest, ManyFirstCallersReadOnce) {
  SetRealtimeFlagPathForTesting(File("flag", "1"));
  g_reads = 0;
  ResetRealtimeKernelForTesting(&CountingReader);

  constexpr int kThreads = 16;
  std::atomic<int> ready(0);
  std::atomic<bool> go(false);
  std::atomic<int> trueAnswers(0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      ready.fetch_add(1);
      while (!go.load()) std::this_thread::yield();
      if (IsRealtimeKernel()) trueAnswers.fetch_add(1);
    });
  }
  while (ready.load() < kThreads) std::this_thread::yield();
  go = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(g_reads.load(), 1);
  EXPECT_EQ(trueAnswers.load(), kThreads);
}

TEST_F(RealtimeKernelTest, NullPathRestoresTheSystemFile) {
  SetRealtimeFlagPathForTesting(File("flag", std::string(1, SystemFlag() ? '0' : '1')));
  SetRealtimeFlagPathForTesting(nullptr);
  ResetRealtimeKernelForTesting();
  EXPECT_EQ(IsRealtimeKernel(), SystemFlag());
  EXPECT_EQ(g_askedAtStaticInit, SystemFlag());
}

}  // namespace
}  // namespace osdep
}  // namespace kel
}  // namespace halden
