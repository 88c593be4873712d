#include "platform/devhost/DevHostOptions.h"

#include <arpa/inet.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace devhost {
namespace {

// Parses a whole decimal number in [low, high].
bool ParseNumber(const std::string& text, long low, long high, long* value) {
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return false;
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0') return false;
  if (parsed < low || parsed > high) return false;
  *value = parsed;
  return true;
}

}  // namespace

bool ParseOptions(int argc, const char* const* argv, DevHostOptions* options, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool hasValue = false;
    if (arg.compare(0, 2, "--") == 0) {
      const size_t equals = arg.find('=');
      if (equals != std::string::npos) {
        value = arg.substr(equals + 1);
        arg.erase(equals);
        hasValue = true;
      }
    }
    // Takes the option's value from "--name=value" or the next argument.
    auto take = [&](std::string* out) {
      if (!hasValue) {
        if (i + 1 >= argc) {
          *error = "option " + arg + " needs a value";
          return false;
        }
        value = argv[++i];
      }
      *out = value;
      return true;
    };
    auto takeNumber = [&](long low, long high, long* out) {
      std::string text;
      if (!take(&text)) return false;
      if (!ParseNumber(text, low, high, out)) {
        *error = "option " + arg + ": '" + text + "' is not a number from " + std::to_string(low) +
                 " to " + std::to_string(high);
        return false;
      }
      return true;
    };
    long number = 0;
    if (arg == "--help" || arg == "-h") {
      if (hasValue) {
        *error = "option --help takes no value";
        return false;
      }
      options->help = true;
    } else if (arg == "--init-store" || arg == "--allow-anonymous") {
      if (hasValue) {
        *error = "option " + arg + " takes no value";
        return false;
      }
      (arg == "--init-store" ? options->initStore : options->allowAnonymous) = true;
    } else if (arg == "--listen") {
      if (!take(&options->listenAddress)) return false;
      if (options->listenAddress.empty()) {
        *error = "option --listen needs an address";
        return false;
      }
    } else if (arg == "--port") {
      if (!takeNumber(0, 65535, &number)) return false;
      options->port = static_cast<int>(number);
    } else if (arg == "--share-dir") {
      if (!take(&options->shareDirectory)) return false;
    } else if (arg == "--service") {
      if (!take(&options->serviceLibrary)) return false;
    } else if (arg == "--store") {
      if (!take(&options->storeFile)) return false;
    } else if (arg == "--cert") {
      if (!take(&options->certificateFile)) return false;
    } else if (arg == "--key") {
      if (!take(&options->keyFile)) return false;
    } else if (arg == "--session-timeout") {
      if (!takeNumber(1, 7 * 24 * 3600, &number)) return false;
      options->sessionTimeoutSeconds = static_cast<int>(number);
    } else if (arg == "--session-lifetime") {
      if (!takeNumber(1, 30 * 24 * 3600, &number)) return false;
      options->sessionLifetimeSeconds = static_cast<int>(number);
    } else if (arg == "--max-sessions") {
      if (!takeNumber(1, 1000000, &number)) return false;
      options->maxSessions = static_cast<size_t>(number);
    } else if (arg == "--threads") {
      if (!takeNumber(1, 256, &number)) return false;
      options->threads = static_cast<int>(number);
    } else {
      *error = "unknown argument '" + arg + "'";
      return false;
    }
  }
  if (options->certificateFile.empty() != options->keyFile.empty()) {
    *error = "--cert and --key go together";
    return false;
  }
  return true;
}

bool IsLoopbackAddress(const std::string& address) {
  unsigned char bytes[16];
  if (inet_pton(AF_INET, address.c_str(), bytes) == 1) return bytes[0] == 127;
  if (inet_pton(AF_INET6, address.c_str(), bytes) == 1) {
    static const unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(bytes, kLoopback, sizeof kLoopback) == 0 ||
           (std::memcmp(bytes, kMapped, sizeof kMapped) == 0 && bytes[12] == 127);
  }
  if (address.size() != 9) return false;
  for (size_t i = 0; i < 9; ++i) {
    const unsigned char c = static_cast<unsigned char>(address[i]);
    if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != static_cast<unsigned char>("localhost"[i])) {
      return false;
    }
  }
  return true;
}

std::string HelpText() {
  return R"(Usage: haldenauth-devhost [options]

Serves the authentication service libhaldenauthsvc.so.13 over HTTP on this
machine, as a web-service host does: the library is loaded with dlopen,
initialised at start and finalised at a clean stop (SIGINT or SIGTERM).

Routes:
  POST /session            log in with HTTP Basic credentials; answers JSON:
                           {"session", "secret" (32 bytes, standard base64),
                            "salt", "iterations", "user", "timeout"}
                           add ?payload=clear for a session without a secret
                           (answers then travel in the clear over plain HTTP)
  DELETE /session          log out (the session named by the header below)
  POST /auth/<Method>      run a method: form fields from an
                           application/x-www-form-urlencoded body (at most
                           16 MiB; a longer one is answered 413), request
                           variables from the query string
  GET /auth/Get<...>       the read methods also by GET
Requests carry their session in the header X-Halden-Session. The user's
permissions are looked up in the store for each request, so a change takes
effect at the next request; a session whose user was removed ends (401).

Options:
  --listen ADDRESS         address to listen on (default 127.0.0.1); beyond
                           loopback use HTTPS: over plain HTTP the login's
                           password travels in the clear
  --port N                 TCP port (default 8080; 0 takes any free port)
  --share-dir DIR          shared data directory, holding HaldenAuth/
                           (default: $HALDENSHAREDDIR, else the system's)
  --service FILE           the service library
                           (default: DIR/libhaldenauthsvc.so.13)
  --store FILE             the authentication library's store
                           (default: $HALDENAUTH_STORE, else
                           DIR/HaldenAuth/haldenauth-store.xml)
  --init-store             create the store when it is missing; the generated
                           password of "admin" is printed once
  --cert FILE --key FILE   serve HTTPS with this PEM certificate and key
  --session-timeout S      seconds of inactivity that end a session (default 900)
  --session-lifetime S     seconds after the login that end it in any case
                           (default 28800)
  --max-sessions N         sessions held at once (default 4096); when all are
                           live, a login ends the least recently used session
                           of the same user, and a user holding none is
                           refused (503): one user's logins never end another
                           user's session
  --threads N              requests served in parallel (default 8)
  --allow-anonymous        let /auth requests without a session through
  -h, --help               this text

Exit status: 0 after --help or a clean stop, 1 when the host cannot start or
serve, 2 for a wrong command line.
)";
}

}  // namespace devhost
