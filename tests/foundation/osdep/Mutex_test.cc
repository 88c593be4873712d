#include "foundation/osdep/Mutex.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "foundation/osdep/MutexImpl.h"
#include "foundation/osdep/RealtimeKernel.h"

// The test executable is linked with --wrap=pthread_mutex_init: every mutex
// made records the protocol of its attributes and what the C library said.
namespace {
std::atomic<int> g_inheritInitResult{-1};  // the last init asked for inheritance
std::atomic<pthread_mutex_t*> g_inheritingMutex{nullptr};
}  // namespace

extern "C" int __real_pthread_mutex_init(pthread_mutex_t* m, const pthread_mutexattr_t* attr);
extern "C" int __wrap_pthread_mutex_init(pthread_mutex_t* m, const pthread_mutexattr_t* attr) {
  int protocol = PTHREAD_PRIO_NONE;
  if (attr != nullptr) pthread_mutexattr_getprotocol(attr, &protocol);
  const int result = __real_pthread_mutex_init(m, attr);
  if (protocol == PTHREAD_PRIO_INHERIT) {
    g_inheritInitResult = result;
    g_inheritingMutex = result == 0 ? m : nullptr;
  }
  return result;
}

namespace halden {
namespace kel {
namespace osdep {
namespace {

// Runs `f` on another thread and answers its result.
template <typename F>
auto OnOtherThread(F f) -> decltype(f()) {
  decltype(f()) result{};
  std::thread t([&] { result = f(); });
  t.join();
  return result;
}

TEST(Mutex, LockedTwiceIsFreeAfterTwoUnlocks) {
  Mutex m;
  m.Lock();
  m.Lock();
  EXPECT_TRUE(m.IsOwnedByCurrentThread());
  EXPECT_FALSE(OnOtherThread([&] { return m.IsOwnedByCurrentThread(); }));
  EXPECT_FALSE(OnOtherThread([&] { return m.TryLock(); }));
  EXPECT_EQ(m.Unlock(), 0);
  EXPECT_TRUE(m.IsOwnedByCurrentThread());
  EXPECT_FALSE(OnOtherThread([&] { return m.TryLock(); }));
  EXPECT_EQ(m.Unlock(), 0);
  EXPECT_FALSE(m.IsOwnedByCurrentThread());
  EXPECT_TRUE(OnOtherThread([&] {
    bool took = m.TryLock();
    if (took) m.Unlock();
    return took;
  }));
}

TEST(Mutex, TryLockByTheOwnerNests) {
  Mutex m;
  ASSERT_TRUE(m.TryLock());
  ASSERT_TRUE(m.TryLock());
  EXPECT_EQ(m.Unlock(), 0);
  EXPECT_TRUE(m.IsOwnedByCurrentThread());
  EXPECT_EQ(m.Unlock(), 0);
  EXPECT_FALSE(m.IsOwnedByCurrentThread());
}

TEST(Mutex, UnlockByANonOwnerChangesNothing) {
  Mutex m;
  EXPECT_EQ(m.Unlock(), EPERM);  // free: nobody owns it
  m.Lock();
  EXPECT_EQ(OnOtherThread([&] { return m.Unlock(); }), EPERM);
  EXPECT_TRUE(m.IsOwnedByCurrentThread());
  EXPECT_FALSE(OnOtherThread([&] { return m.TryLock(); }));
  EXPECT_EQ(m.Unlock(), 0);
  EXPECT_EQ(m.Unlock(), EPERM);  // no hold left
}

template <int kAnswer>
int FakeTryLock(pthread_mutex_t*) {
  return kAnswer;
}

// Only an answer of 0 takes the mutex; any other leaves it as it was.
TEST(Mutex, TryLockFailsOnEveryAnswerButZero) {
  struct Row {
    const char* name;
    MutexImpl::TryLockFunction trylock;
  };
  const Row rows[] = {
      {"EBUSY", &FakeTryLock<EBUSY>},     {"EINVAL", &FakeTryLock<EINVAL>},
      {"EAGAIN", &FakeTryLock<EAGAIN>},   {"EOWNERDEAD", &FakeTryLock<EOWNERDEAD>},
      {"EDEADLK", &FakeTryLock<EDEADLK>},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    MutexImpl m;
    EXPECT_FALSE(m.TryLockWith(r.trylock));
    EXPECT_FALSE(m.IsOwnedByCurrentThread());
    EXPECT_EQ(m.Unlock(), EPERM);
    EXPECT_TRUE(OnOtherThread([&] {
      bool took = m.TryLock();
      if (took) m.Unlock();
      return took;
    }));
  }
}

TEST(Mutex, ExcludesOtherThreads) {
  Mutex m;
  int counter = 0;  // plain: the sanitizer checks the exclusion
  constexpr int kThreads = 4;
  constexpr int kPerThread = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        if (t % 2 == 0) {
          m.Lock();
        } else {
          while (!m.TryLock()) std::this_thread::yield();
        }
        m.Lock();
        ++counter;
        EXPECT_TRUE(m.IsOwnedByCurrentThread());
        m.Unlock();
        m.Unlock();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, kThreads * kPerThread);
}

// Checks that *m is an initialised, free, recursive mutex, then destroys it.
void ExpectRecursiveAndDestroy(pthread_mutex_t* m) {
  EXPECT_EQ(pthread_mutex_lock(m), 0);
  EXPECT_EQ(pthread_mutex_trylock(m), 0);  // a plain mutex answers EBUSY
  EXPECT_EQ(OnOtherThread([&] { return pthread_mutex_trylock(m); }), EBUSY);
  EXPECT_EQ(pthread_mutex_unlock(m), 0);
  EXPECT_EQ(pthread_mutex_unlock(m), 0);
  EXPECT_EQ(OnOtherThread([&] {
              int rc = pthread_mutex_trylock(m);
              if (rc == 0) pthread_mutex_unlock(m);
              return rc;
            }),
            0);
  EXPECT_EQ(pthread_mutex_destroy(m), 0);
}

int g_initCalls = 0;

int RefusePriorityInheritance(pthread_mutex_t* m, const pthread_mutexattr_t* attr) {
  ++g_initCalls;
  int protocol = PTHREAD_PRIO_NONE;
  pthread_mutexattr_getprotocol(attr, &protocol);
  if (protocol == PTHREAD_PRIO_INHERIT) return ENOTSUP;
  return pthread_mutex_init(m, attr);
}

int RefuseEverything(pthread_mutex_t*, const pthread_mutexattr_t*) {
  ++g_initCalls;
  return EAGAIN;
}

TEST(Mutex, InitialisationFallsBackToAPlainRecursiveMutex) {
  struct Row {
    const char* name;
    bool priorityInheritance;
    internal::MutexInitFunction init;
    int calls;
  };
  const Row rows[] = {
      {"plain", false, &RefusePriorityInheritance, 1},
      {"inheritance refused", true, &RefusePriorityInheritance, 2},
      {"everything refused", true, &RefuseEverything, 2},
      {"plain refused", false, &RefuseEverything, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    g_initCalls = 0;
    pthread_mutex_t m = {};  // a plain free mutex: a skipped fallback shows as not recursive
    EXPECT_FALSE(internal::InitRecursiveMutex(&m, r.priorityInheritance, r.init));
    EXPECT_EQ(g_initCalls, r.calls);
    ExpectRecursiveAndDestroy(&m);
  }
}

TEST(Mutex, PriorityInheritingMutexIsRecursive) {
  pthread_mutex_t m = {};
  // The answer depends on the kernel's support; the mutex must work either way.
  internal::InitRecursiveMutex(&m, true);
  ExpectRecursiveAndDestroy(&m);
}

// A mutex built while the kernel counts as realtime (through the flag seam)
// behaves like any other, contended included.
TEST(Mutex, WorksOnARealtimeKernel) {
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                     "/mutex_realtime_" + std::to_string(getpid());
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("1", f);
  std::fclose(f);
  SetRealtimeFlagPathForTesting(path.c_str());
  ResetRealtimeKernelForTesting();
  ASSERT_TRUE(IsRealtimeKernel());
  {
    g_inheritInitResult = -1;
    g_inheritingMutex = nullptr;
    Mutex m;
    // It asked for priority inheritance, and where the kernel has it (a
    // refusal here is ENOTSUP, answered for a kernel without PI futexes)
    // the mutex is one: held, its futex word is the owner's thread id.
    EXPECT_NE(g_inheritInitResult.load(), -1);
    if (g_inheritInitResult.load() == 0) {
      m.Lock();
      EXPECT_EQ(g_inheritingMutex.load()->__data.__lock, static_cast<int>(::gettid()));
      m.Unlock();
    } else {
      EXPECT_EQ(g_inheritInitResult.load(), ENOTSUP);
    }
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < 2000; ++i) {
          m.Lock();
          m.Lock();
          ++counter;
          m.Unlock();
          m.Unlock();
        }
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(counter, 6000);
    EXPECT_FALSE(m.IsOwnedByCurrentThread());
  }
  SetRealtimeFlagPathForTesting(nullptr);
  ResetRealtimeKernelForTesting();
  unlink(path.c_str());
  // Off a realtime kernel (the flag now unset for this test's file) it asks
  // for no inheritance.
  const std::string off = path + "0";
  f = std::fopen(off.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("0", f);
  std::fclose(f);
  SetRealtimeFlagPathForTesting(off.c_str());
  ResetRealtimeKernelForTesting();
  g_inheritInitResult = -1;
  { Mutex plain; }
  EXPECT_EQ(g_inheritInitResult.load(), -1);
  SetRealtimeFlagPathForTesting(nullptr);
  ResetRealtimeKernelForTesting();
  unlink(off.c_str());
}

}  // namespace
}  // namespace osdep
}  // namespace kel
}  // namespace halden
