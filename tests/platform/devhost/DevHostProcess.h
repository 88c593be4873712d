// Test helper: haldenauth-devhost run as a child process, the way a person
// runs it, and stopped with a signal.
//
//   DevHostProcess host;
//   host.Start({"--share-dir", dir, "--port", "0"}, {{"HALDENAUTH_PBKDF2_ITERATIONS", "1000"}});
//   ... HTTP to 127.0.0.1:host.Port() ...
//   int status = host.Stop();  // SIGTERM, then the exit code
//
// The program is HALDEN_DEVHOST_PROGRAM; in a cross build the environment
// variable HALDEN_DEVHOST_EMULATOR (words separated by blanks) runs it under
// the emulator. Every wait is bounded. Not thread-safe.
#ifndef HALDEN_TESTS_PLATFORM_DEVHOST_DEVHOSTPROCESS_H_
#define HALDEN_TESTS_PLATFORM_DEVHOST_DEVHOSTPROCESS_H_

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace devhost {
namespace testing {

// A fresh directory under $TMPDIR (or /tmp), removed with its contents when
// the object goes.
class TempDirectory {
 public:
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;
  TempDirectory();
  ~TempDirectory();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);

// Runs `argv` (searched in PATH) to its end; returns its exit code, or -1.
int RunCommand(const std::vector<std::string>& argv);

class DevHostProcess {
 public:
  DevHostProcess(const DevHostProcess&) = delete;
  DevHostProcess& operator=(const DevHostProcess&) = delete;
  DevHostProcess() = default;
  // Kills a host still running.
  ~DevHostProcess();

  // Starts the program with `args` and the test's environment changed by
  // `env` (an empty value removes the variable); its standard error goes to
  // `stderrPath`. Returns true once it prints that it listens (Port() then
  // tells where); false when it exits first (ExitCode() then tells how) or
  // does not get there in time.
  bool Start(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
             const std::string& stderrPath);

  // Sends `signal` and waits for the exit; returns the exit code, 128 + the
  // signal when a signal ended it, or -1 when it did not end in time.
  int Stop(int signal = 15);

  int Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  // What it printed on standard output so far (all of it after an exit).
  const std::string& Output() const { return output_; }
  int ExitCode() const { return exitCode_; }

 private:
  // Reads what is available within `millis`; false at end of file.
  bool ReadSome(int millis);
  // Waits up to `seconds` for the exit; false when it is still running.
  bool WaitExit(int seconds);

  pid_t pid_ = -1;
  int outFd_ = -1;
  int port_ = 0;
  int exitCode_ = -1;
  std::string output_;
};

}  // namespace testing
}  // namespace devhost

#endif  // HALDEN_TESTS_PLATFORM_DEVHOST_DEVHOSTPROCESS_H_
