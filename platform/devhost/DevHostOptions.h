// The command line of haldenauth-devhost. Parsing touches no file and no
// environment; DevHost resolves the defaults that depend on them.
#ifndef HALDEN_PLATFORM_DEVHOST_DEVHOSTOPTIONS_H_
#define HALDEN_PLATFORM_DEVHOST_DEVHOSTOPTIONS_H_

#include <cstddef>
#include <string>
#include <vector>

namespace devhost {

// Exit codes of the program.
enum ExitCode : int {
  kExitOk = 0,       // --help, or a clean stop on SIGINT/SIGTERM
  kExitFailure = 1,  // the host could not start or serve
  kExitUsage = 2,    // the command line is wrong
};

// The longest request body the host takes (16 MiB); a longer one is
// answered 413.
constexpr unsigned kMaxBodyBytes = 16u << 20;

struct DevHostOptions {
  std::string listenAddress = "127.0.0.1";
  int port = 8080;              // 0: any free port (the one taken is printed)
  std::string shareDirectory;   // empty: the system's (HALDENSHAREDDIR, ...)
  std::string serviceLibrary;   // empty: <share>/libhaldenauthsvc.so.13
  std::string storeFile;        // empty: HALDENAUTH_STORE, else the library's default
  bool initStore = false;       // a missing store is created (first start)
  std::string certificateFile;  // with keyFile: HTTPS
  std::string keyFile;
  int sessionTimeoutSeconds = 900;     // idle time that ends a session
  int sessionLifetimeSeconds = 28800;  // time after login that ends it
  size_t maxSessions = 4096;
  int threads = 8;
  bool allowAnonymous = false;  // /auth requests without a session are let through
  bool help = false;
};

// Parses argv[1..argc). Returns true with *options filled, or false with the
// reason in *error (options then hold what was parsed so far).
[[nodiscard]] bool ParseOptions(int argc, const char* const* argv, DevHostOptions* options,
                                std::string* error);

// The text of --help.
std::string HelpText();

// True when `address`, as given to --listen, is a loopback address: 127/8,
// ::1, ::ffff:127.x.y.z or the name "localhost". Any other name counts as
// not (nothing is resolved).
bool IsLoopbackAddress(const std::string& address);

}  // namespace devhost

#endif  // HALDEN_PLATFORM_DEVHOST_DEVHOSTOPTIONS_H_
