#include "tests/platform/devhost/DevHostProcess.h"

#include <fcntl.h>
#include <ftw.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

#ifndef HALDEN_DEVHOST_PROGRAM
#error "HALDEN_DEVHOST_PROGRAM: the path of haldenauth-devhost"
#endif

namespace devhost {
namespace testing {
namespace {

// Startup under emulation and the sanitizers is slow; a healthy host is far
// quicker than these bounds.
constexpr int kStartSeconds = 120;
constexpr int kStopSeconds = 120;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
  return std::remove(path);
}

std::vector<std::string> Split(const std::string& words) {
  std::vector<std::string> out;
  std::istringstream in(words);
  std::string word;
  while (in >> word) out.push_back(word);
  return out;
}

int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

TempDirectory::TempDirectory() {
  const char* base = getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/halden-devhost-XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) abort();
  char resolved[PATH_MAX];
  if (realpath(pattern.c_str(), resolved) == nullptr) abort();
  path_ = resolved;
}

TempDirectory::~TempDirectory() { nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) abort();
}

int RunCommand(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return DecodeStatus(status);
}

DevHostProcess::~DevHostProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int status;
    waitpid(pid_, &status, 0);
  }
  if (outFd_ >= 0) close(outFd_);
}

bool DevHostProcess::Start(const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env,
                           const std::string& stderrPath) {
  std::vector<std::string> argv;
  if (const char* emulator = getenv("HALDEN_DEVHOST_EMULATOR")) argv = Split(emulator);
  argv.push_back(HALDEN_DEVHOST_PROGRAM);
  argv.insert(argv.end(), args.begin(), args.end());

  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (env.count(name) == 0) environment.push_back(entry);
  }
  for (const auto& pair : env) {
    if (!pair.second.empty()) environment.push_back(pair.first + "=" + pair.second);
  }

  std::vector<char*> argp;
  for (const std::string& arg : argv) argp.push_back(const_cast<char*>(arg.c_str()));
  argp.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // The child starts with no signal blocked, whatever this thread blocks.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  const int spawned = posix_spawnp(&pid_, argp[0], &actions, &attributes, argp.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  outFd_ = pipeFds[0];
  if (spawned != 0) {
    pid_ = -1;
    return false;
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
  const std::string marker = "listening on ";
  while (std::chrono::steady_clock::now() < deadline) {
    const size_t at = output_.find(marker);
    if (at != std::string::npos) {
      const size_t end = output_.find('\n', at);
      if (end != std::string::npos) {
        const size_t colon = output_.rfind(':', end);
        port_ = std::atoi(output_.substr(colon + 1, end - colon - 1).c_str());
        return port_ > 0;
      }
    }
    if (!ReadSome(100)) {
      WaitExit(kStopSeconds);
      return false;
    }
  }
  return false;
}

bool DevHostProcess::ReadSome(int millis) {
  pollfd fd = {outFd_, POLLIN, 0};
  const int ready = poll(&fd, 1, millis);
  if (ready <= 0) return true;
  char buffer[4096];
  const ssize_t n = read(outFd_, buffer, sizeof buffer);
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  if (n == 0) return false;
  output_.append(buffer, static_cast<size_t>(n));
  return true;
}

bool DevHostProcess::WaitExit(int seconds) {
  if (pid_ <= 0) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exitCode_ = DecodeStatus(status);
      pid_ = -1;
      // What is left in the pipe; bounded in case another process holds it.
      for (int i = 0; i < 100; ++i) {
        pollfd fd = {outFd_, POLLIN, 0};
        if (poll(&fd, 1, 50) <= 0 || !ReadSome(0)) break;
      }
      return true;
    }
    ReadSome(20);
  }
  return false;
}

int DevHostProcess::Stop(int signal) {
  if (pid_ <= 0) return exitCode_;
  kill(pid_, signal);
  if (!WaitExit(kStopSeconds)) return -1;
  return exitCode_;
}

}  // namespace testing
}  // namespace devhost
