#include "platform/devhost/DevHost.h"

#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>

#include "authsvc/Base64.h"
#include "authsvc/SecureBlock.h"
#include "foundation/Exception.h"
#include "foundation/StringBase.h"
#include "foundation/osdep/path.h"
#include "platform/devhost/AuthHostLibrary.h"
#include "platform/devhost/HttpHostRequest.h"
#include "platform/devhost/ServiceLibrary.h"
#include "platform/devhost/SessionTable.h"
#include "platform/devhost/UrlEncoded.h"

namespace devhost {
namespace {

constexpr char kProgram[] = "haldenauth-devhost";
constexpr char kSessionHeader[] = "X-Halden-Session";
constexpr char kServiceFileName[] = "libhaldenauthsvc.so.13";
constexpr char kAuthDirectoryName[] = "HaldenAuth";
constexpr char kAuthLibraryName[] = "libhaldenauth.so";
constexpr char kStoreFileName[] = "haldenauth-store.xml";
constexpr char kAdminPasswordSuffix[] = ".admin-password";
constexpr char kStoreSetting[] = "HALDENAUTH_STORE";
constexpr char kAdminPasswordSetting[] = "HALDENAUTH_ADMIN_PASSWORD";
constexpr char kSharedDirectorySetting[] = "HALDENSHAREDDIR";
constexpr size_t kMaxBodyLength = kMaxBodyBytes;
constexpr char kFormType[] = "application/x-www-form-urlencoded";
constexpr char kAuthenticateValue[] = "Basic realm=\"haldenauth-devhost\", charset=\"UTF-8\"";

void Error(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
}

void Progress(const std::string& message) {
  std::fprintf(stdout, "%s: %s\n", kProgram, message.c_str());
  std::fflush(stdout);
}

// Text from outside shown in a log line: printable ASCII kept, every other
// byte as \xNN, at most 64 bytes.
std::string Printable(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < text.size() && i < 64; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      out.push_back(static_cast<char>(c));
    } else {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  if (text.size() > 64) out += "...";
  return out;
}

std::string JsonString(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (c < 0x20) {
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  out.push_back('"');
  return out;
}

std::string ToNarrow(const halden::kel::WideString& wide) {
  const halden::kel::LocaleString narrow = halden::kel::LocaleString() + wide;
  return std::string(narrow.CStr(), narrow.Length());
}

// `path` made absolute against the current directory; nothing is resolved.
std::string Absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool EqualsNoCase(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return text.size() >= n && EqualsNoCase(text.substr(0, n), prefix);
}

// Appends `length` bytes to *body. When the block must grow, the bytes move
// to a new one and the old one is wiped first: a body may carry passwords
// and credentials.
void AppendWiping(std::string* body, const char* data, size_t length) {
  const size_t needed = body->size() + length;
  if (needed > body->capacity()) {
    std::string grown;
    grown.reserve(std::min(std::max(needed, 2 * body->capacity()), kMaxBodyLength));
    grown.assign(*body);
    authsvc::internal::WipeString(*body);
    body->swap(grown);
  }
  body->append(data, length);
}

// Reads the whole body of `req` through `reader` into *body, keeping at most
// kMaxBodyLength bytes. Returns 0, 413 when the body is longer (it is still
// read to its end, so that the connection stays in step, and *body is left
// empty), or 400 when it cannot be read. `status` is what the server library
// set while reading: 413 when a declared Content-Length was over the limit
// (it skips such a body itself).
int ReadBody(const httplib::Request& req, const httplib::ContentReader& reader, const int& status,
             std::string* body) {
  body->clear();
  const std::string declared = req.get_header_value("Content-Length");
  if (!declared.empty()) {
    const unsigned long long length = std::strtoull(declared.c_str(), nullptr, 10);
    if (length <= kMaxBodyLength) body->reserve(static_cast<size_t>(length));
  }
  bool tooLong = false;
  const httplib::ContentReceiver keep = [&](const char* data, size_t length) {
    if (!tooLong && length <= kMaxBodyLength - body->size()) {
      AppendWiping(body, data, length);
    } else if (!tooLong) {
      tooLong = true;
      authsvc::internal::WipeString(*body);
      body->clear();
    }
    return true;
  };
  bool read;
  if (req.is_multipart_form_data()) {
    // Not a form the service takes; the parts are read and dropped.
    read = reader([](const httplib::MultipartFormData&) { return true; },
                  [](const char*, size_t) { return true; });
  } else {
    read = reader(keep);
  }
  if (tooLong || (!read && status == 413)) return 413;
  return read ? 0 : 400;
}

// Why binding `address`:`port` fails, found by trying it once more with a
// socket of our own (the server library reports only that it failed).
std::string BindFailure(const std::string& address, int port) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int gai = getaddrinfo(address.c_str(), service.c_str(), &hints, &found);
  if (gai != 0) return std::string("the address cannot be resolved: ") + gai_strerror(gai);
  int error = 0;
  for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    const int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    const int yes = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    const int bound = bind(fd, ai->ai_addr, ai->ai_addrlen);
    error = bound == 0 ? 0 : errno;
    if (bound == 0 && listen(fd, 1) != 0) error = errno;
    close(fd);
    if (error == 0) break;
  }
  freeaddrinfo(found);
  switch (error) {
    case 0:
      return "the server library could not open it";
    case EADDRINUSE:
      return "the port is busy: another program listens there (choose another with --port)";
    case EADDRNOTAVAIL:
      return "the address is not one of this machine's";
    case EACCES:
      return "permission denied (ports below 1024 need privileges)";
    default:
      return std::strerror(error);
  }
}

std::string OpenSslError() {
  const unsigned long code = ERR_get_error();
  if (code == 0) return "the certificate or key was refused";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  ERR_clear_error();
  return text;
}

// Checks that `path` is a regular file this process can read; false with the
// reason in *error, naming the file as `what`.
bool CheckReadable(const std::string& path, const std::string& what, std::string* error) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    *error = "cannot use the " + what + " " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = "cannot use the " + what + " " + path + ": not a regular file";
    return false;
  }
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot read the " + what + " " + path + ": " + std::strerror(errno);
    return false;
  }
  close(fd);
  return true;
}

std::string Describe(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const halden::kel::exception::Exception& e) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(e.GetErrorCode()));
    std::string text = std::string(e.what()) + " (code " + code;
    if (e.GetFile() != nullptr) text += ", raised in " + std::string(e.GetFile());
    return text + ")";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception of unknown type";
  }
}

class DevHost {
 public:
  DevHost(const DevHost&) = delete;
  DevHost& operator=(const DevHost&) = delete;
  DevHost(DevHost&&) = delete;
  DevHost& operator=(DevHost&&) = delete;

  explicit DevHost(const DevHostOptions& options)
      : options_(options),
        sessions_(std::chrono::seconds(options.sessionTimeoutSeconds),
                  std::chrono::seconds(options.sessionLifetimeSeconds), options.maxSessions) {}

  int Run();

 private:
  bool ResolvePaths(std::string* error);
  bool CheckStore(std::string* error);
  bool CreateServer(std::string* error);
  bool Bind(std::string* error);
  bool InitService(std::string* error);
  void ReportCreatedStore();
  void Serve();
  void FinalizeService();
  void AddRoutes();

  // Each handler reads the body itself (ReadBody): the server library's own
  // reading refuses form bodies over 8 KiB, whatever the payload limit.
  void HandleLogin(const httplib::Request& req, httplib::Response& res,
                   const httplib::ContentReader& reader);
  void HandleLogout(const httplib::Request& req, httplib::Response& res,
                    const httplib::ContentReader& reader);
  void HandleMethod(const httplib::Request& req, httplib::Response& res,
                    const httplib::ContentReader* reader);
  // Reads the body into *body; false when it was refused (res then holds
  // the answer, and the log its line).
  bool ReadRequestBody(const httplib::Request& req, httplib::Response& res,
                       const httplib::ContentReader& reader, std::string* body);
  void RefuseLogin(httplib::Response& res, const std::string& user, const std::string& from);
  // Writes the request's log line; `why`, when given, ends it in brackets.
  void LogRequest(const httplib::Request& req, int status, const Session* session,
                  const std::string& why = std::string());

  const DevHostOptions options_;
  std::string sharedDirectory_;
  std::string serviceLibraryPath_;
  std::string authLibraryPath_;
  std::string storePath_;
  bool storeIsNew_ = false;
  bool https_ = false;
  int port_ = 0;

  ServiceLibrary service_;
  AuthHostLibrary auth_;
  SessionTable sessions_;
  std::unique_ptr<httplib::Server> server_;
  std::atomic<unsigned long> failedLogins_{0};
};

bool DevHost::ResolvePaths(std::string* error) {
  if (!options_.shareDirectory.empty()) {
    char resolved[PATH_MAX];
    if (realpath(options_.shareDirectory.c_str(), resolved) == nullptr) {
      *error = "cannot use the shared data directory " + options_.shareDirectory + ": " +
               std::strerror(errno);
      return false;
    }
    // The service finds the authentication library through this setting.
    setenv(kSharedDirectorySetting, resolved, 1);
  }
  sharedDirectory_ = ToNarrow(halden::kel::osdep::GetSharedDirectory());
  serviceLibraryPath_ = options_.serviceLibrary.empty() ? sharedDirectory_ + "/" + kServiceFileName
                                                        : Absolute(options_.serviceLibrary);
  authLibraryPath_ = sharedDirectory_ + "/" + kAuthDirectoryName + "/" + kAuthLibraryName;

  const char* configured = getenv(kStoreSetting);
  if (!options_.storeFile.empty()) {
    storePath_ = Absolute(options_.storeFile);
  } else if (configured != nullptr && *configured != '\0') {
    storePath_ = Absolute(configured);
  } else {
    storePath_ = sharedDirectory_ + "/" + kAuthDirectoryName + "/" + kStoreFileName;
  }
  // The host and the library must agree on the file, so it is named explicitly.
  setenv(kStoreSetting, storePath_.c_str(), 1);
  return true;
}

bool DevHost::CheckStore(std::string* error) {
  struct stat info;
  if (stat(storePath_.c_str(), &info) != 0) {
    if (errno != ENOENT) {
      *error = "cannot use the store " + storePath_ + ": " + std::strerror(errno);
      return false;
    }
    if (!options_.initStore) {
      *error = "the store " + storePath_ +
               " does not exist (start once with --init-store to create it, or name another "
               "with --store)";
      return false;
    }
    const std::string directory = ParentOf(storePath_);
    struct stat dirInfo;
    if (stat(directory.c_str(), &dirInfo) != 0 || !S_ISDIR(dirInfo.st_mode)) {
      *error = "cannot create the store " + storePath_ + ": the directory " + directory +
               " does not exist";
      return false;
    }
    storeIsNew_ = true;
    return true;
  }
  return CheckReadable(storePath_, "store", error);
}

bool DevHost::CreateServer(std::string* error) {
  https_ = !options_.certificateFile.empty();
  if (https_) {
    if (!CheckReadable(options_.certificateFile, "certificate", error) ||
        !CheckReadable(options_.keyFile, "private key", error)) {
      return false;
    }
    auto server = std::make_unique<httplib::SSLServer>(options_.certificateFile.c_str(),
                                                       options_.keyFile.c_str());
    if (!server->is_valid()) {
      *error = "cannot serve HTTPS with the certificate " + options_.certificateFile +
               " and the key " + options_.keyFile + ": " + OpenSslError();
      return false;
    }
    server_ = std::move(server);
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  const int threads = options_.threads;
  server_->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
  // Answers go out as two sends (headers, then body); with Nagle's algorithm
  // the second waits for the client's delayed acknowledgement on a kept-alive
  // connection. The option is set on the listening socket, and Linux passes
  // it on to every connection accepted from it, HTTP and HTTPS alike.
  server_->set_tcp_nodelay(true);
  // The library's default adds SO_REUSEPORT, with which a second host binds
  // the same port and silently takes part of the connections; SO_REUSEADDR
  // alone lets a restart bind at once and a second host fail.
  server_->set_socket_options([](socket_t sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server_->set_keep_alive_timeout(2);
  server_->set_read_timeout(10);
  server_->set_write_timeout(10);
  server_->set_payload_max_length(kMaxBodyLength);
  server_->set_exception_handler(
      [](const httplib::Request& req, httplib::Response& res, std::exception_ptr failure) {
        Error("request " + Printable(req.path) + " failed: " + Describe(failure));
        res.status = 500;
        res.body.clear();
      });
  AddRoutes();
  return true;
}

bool DevHost::Bind(std::string* error) {
  if (options_.port == 0) {
    port_ = server_->bind_to_any_port(options_.listenAddress);
    if (port_ > 0) return true;
  } else {
    port_ = options_.port;
    if (server_->bind_to_port(options_.listenAddress, port_)) return true;
  }
  *error = "cannot listen on " + options_.listenAddress + " port " + std::to_string(options_.port) +
           ": " + BindFailure(options_.listenAddress, options_.port);
  return false;
}

bool DevHost::InitService(std::string* error) {
  try {
    service_.Init();
  } catch (...) {
    *error = "the service failed to initialise: " + Describe(std::current_exception());
    FinalizeService();
    return false;
  }
  // A request with an empty method name answers 500 while the service holds
  // no database and 200 once it does.
  MethodInfo probeInfo("");
  HttpHostRequest probe(NameValueList(), NameValueList(), https_, nullptr);
  try {
    service_.Run(&probeInfo, probe.Handle());
  } catch (...) {
    *error = "the service failed its first request: " + Describe(std::current_exception());
    FinalizeService();
    return false;
  }
  if (probe.StatusCode() == 500) {
    *error = "the service could not open the authentication library " + authLibraryPath_ +
             " with the store " + storePath_ +
             " (the library's reason, when it gave one, is printed above)";
    FinalizeService();
    return false;
  }
  return true;
}

void DevHost::ReportCreatedStore() {
  if (!storeIsNew_) return;
  Progress("created the store " + storePath_);
  const char* given = getenv(kAdminPasswordSetting);
  if (given != nullptr && *given != '\0') {
    Progress("the password of \"admin\" is the one in " + std::string(kAdminPasswordSetting));
    return;
  }
  const std::string passwordFile = storePath_ + kAdminPasswordSuffix;
  std::FILE* in = std::fopen(passwordFile.c_str(), "r");
  if (in == nullptr) {
    Error("cannot read the generated password of \"admin\" from " + passwordFile + ": " +
          std::strerror(errno));
    return;
  }
  char line[256] = {0};
  const bool read = std::fgets(line, sizeof line, in) != nullptr;
  std::fclose(in);
  line[std::strcspn(line, "\r\n")] = '\0';
  if (!read || line[0] == '\0') {
    Error("the file " + passwordFile + " holds no password");
    return;
  }
  // Shown this once; the file stays readable only by its owner.
  Progress("generated password of \"admin\": " + std::string(line));
  Progress("(kept in " + passwordFile + ", readable only by you)");
  authsvc::internal::WipeBytes(line, sizeof line);
}

void DevHost::FinalizeService() {
  try {
    service_.Finalize();
  } catch (...) {
    Error("the service failed to finalise: " + Describe(std::current_exception()));
  }
}

void DevHost::AddRoutes() {
  using httplib::ContentReader;
  using httplib::Request;
  using httplib::Response;
  server_->Post("/session", [this](const Request& req, Response& res, const ContentReader& reader) {
    HandleLogin(req, res, reader);
  });
  server_->Delete("/session",
                  [this](const Request& req, Response& res, const ContentReader& reader) {
                    HandleLogout(req, res, reader);
                  });
  const char* const kMethodRoute = R"(/auth/([A-Za-z0-9_]{1,64}))";
  server_->Post(kMethodRoute,
                [this](const Request& req, Response& res, const ContentReader& reader) {
                  HandleMethod(req, res, &reader);
                });
  server_->Get(kMethodRoute,
               [this](const Request& req, Response& res) { HandleMethod(req, res, nullptr); });
}

bool DevHost::ReadRequestBody(const httplib::Request& req, httplib::Response& res,
                              const httplib::ContentReader& reader, std::string* body) {
  const int refused = ReadBody(req, reader, res.status, body);
  if (refused == 0) return true;
  res.status = refused;
  if (refused == 413) {
    res.set_content(
        "{\"error\":\"the body is longer than " + std::to_string(kMaxBodyLength) + " bytes\"}\n",
        "application/json");
    LogRequest(req, res.status, nullptr,
               "body over the limit of " + std::to_string(kMaxBodyLength) + " bytes");
  } else {
    LogRequest(req, res.status, nullptr, "the body could not be read");
  }
  return false;
}

void DevHost::RefuseLogin(httplib::Response& res, const std::string& user,
                          const std::string& from) {
  const unsigned long count = ++failedLogins_;
  Error("login refused for user \"" + Printable(user) + "\" from " + Printable(from) + " (" +
        std::to_string(count) + " failed login" + (count == 1 ? "" : "s") + " so far)");
  res.status = 401;
  res.set_header("WWW-Authenticate", kAuthenticateValue);
  res.set_content("{\"error\":\"wrong user name or password\"}\n", "application/json");
}

void DevHost::HandleLogin(const httplib::Request& req, httplib::Response& res,
                          const httplib::ContentReader& reader) {
  std::string body;
  if (!ReadRequestBody(req, res, reader, &body)) return;  // a login takes no body
  authsvc::internal::WipeString(body);
  const std::string payload = req.has_param("payload") ? req.get_param_value("payload") : "";
  if (!payload.empty() && payload != "clear" && payload != "encrypted") {
    res.status = 400;
    res.set_content("{\"error\":\"payload is clear or encrypted\"}\n", "application/json");
    return;
  }
  std::string header = req.get_header_value("Authorization");
  size_t start = 0;
  if (!StartsWithNoCase(header, "Basic ")) {
    res.status = 401;
    res.set_header("WWW-Authenticate", kAuthenticateValue);
    res.set_content("{\"error\":\"log in with HTTP Basic credentials\"}\n", "application/json");
    LogRequest(req, res.status, nullptr);
    return;
  }
  start = 6;
  while (start < header.size() && header[start] == ' ') ++start;
  size_t end = header.size();
  while (end > start && header[end - 1] == ' ') --end;
  std::string decoded = authsvc::Base64Decode(header.substr(start, end - start), false);
  authsvc::internal::WipeString(header);
  const size_t colon = decoded.find(':');
  std::string user = colon == std::string::npos ? decoded : decoded.substr(0, colon);
  std::string password = colon == std::string::npos ? std::string() : decoded.substr(colon + 1);
  authsvc::internal::WipeString(decoded);

  // The library takes C strings: a NUL would cut the name or the password
  // short, so that "admin\0junk" logged in as "admin".
  const bool usable = colon != std::string::npos && user.find('\0') == std::string::npos &&
                      password.find('\0') == std::string::npos;
  VerifiedUser verified;
  const int result = usable ? auth_.Verify(user, password, &verified) : HALDENAUTH_HOST_DENIED;
  authsvc::internal::WipeString(password);
  if (result == HALDENAUTH_HOST_DENIED) {
    RefuseLogin(res, user, req.remote_addr);
    return;
  }
  if (result != HALDENAUTH_HOST_OK) {
    Error("login of \"" + Printable(user) + "\" failed: the authentication library answered " +
          std::to_string(result) +
          (result == HALDENAUTH_HOST_UNAVAILABLE ? " (its store cannot be opened)" : ""));
    res.status = result == HALDENAUTH_HOST_UNAVAILABLE ? 503 : 500;
    return;
  }
  SessionTable::CreateFailure failure = SessionTable::CreateFailure::kNone;
  const std::shared_ptr<const Session> session =
      sessions_.Create(verified.name, payload != "clear", &failure);
  if (failure == SessionTable::CreateFailure::kFull) {
    res.status = 503;
    res.set_content("{\"error\":\"the session table is full; try again later\"}\n",
                    "application/json");
    LogRequest(req, res.status, nullptr,
               "login of \"" + Printable(verified.name) + "\" refused: all " +
                   std::to_string(options_.maxSessions) + " sessions are other users' and live");
    return;
  }
  if (!session) {
    Error("cannot create a session: the random source failed");
    res.status = 500;
    return;
  }
  body = "{\"session\":" + JsonString(session->id) + ",\"user\":" + JsonString(session->user) +
         ",\"secret\":";
  body +=
      session->hasSecret
          ? JsonString(authsvc::Base64Encode(session->secret.data(), session->secret.size(), false))
          : std::string("null");
  body += ",\"salt\":" + JsonString(verified.salt) +
          ",\"iterations\":" + std::to_string(verified.iterations) +
          ",\"timeout\":" + std::to_string(options_.sessionTimeoutSeconds) + "}\n";
  res.status = 200;
  res.set_header("Cache-Control", "no-store");
  res.set_content(body, "application/json");
  authsvc::internal::WipeString(body);
  LogRequest(req, res.status, session.get());
}

void DevHost::HandleLogout(const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& reader) {
  std::string body;
  if (!ReadRequestBody(req, res, reader, &body)) return;
  authsvc::internal::WipeString(body);
  const std::string id = req.get_header_value(kSessionHeader);
  res.status = !id.empty() && sessions_.Remove(id) ? 204 : 401;
  LogRequest(req, res.status, nullptr);
}

void DevHost::HandleMethod(const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader* reader) {
  // Read first, whatever the answer: a body left unread would be taken for
  // the next request on the connection.
  std::string body;
  if (reader != nullptr && !ReadRequestBody(req, res, *reader, &body)) return;
  // Every copy of the body is wiped, whichever way the handler ends.
  struct BodyWipe {
    std::string& text;
    ~BodyWipe() { authsvc::internal::WipeString(text); }
  } wipe{body};

  const std::string method = req.matches[1];
  std::shared_ptr<const Session> session;
  const std::string id = req.get_header_value(kSessionHeader);
  VerifiedUser current;
  if (!id.empty()) {
    session = sessions_.Find(id);
    if (!session) {
      res.status = 401;
      res.set_content("{\"error\":\"the session is unknown or has expired\"}\n",
                      "application/json");
      LogRequest(req, res.status, nullptr);
      return;
    }
    // What the user may do is the store's answer now, not the login's.
    const int found = auth_.Lookup(session->user, &current);
    if (found == HALDENAUTH_HOST_UNKNOWN_USER) {
      sessions_.Remove(id);
      res.status = 401;
      res.set_content("{\"error\":\"the user of this session no longer exists\"}\n",
                      "application/json");
      LogRequest(req, res.status, session.get(), "the user no longer exists; session ended");
      return;
    }
    if (found != HALDENAUTH_HOST_OK) {
      res.status = found == HALDENAUTH_HOST_UNAVAILABLE ? 503 : 500;
      LogRequest(req, res.status, session.get(),
                 "the authentication library answered " + std::to_string(found) +
                     " to the look-up of the user");
      return;
    }
  } else if (!options_.allowAnonymous) {
    res.status = 401;
    res.set_content("{\"error\":\"log in first (POST /session), then send the header " +
                        std::string(kSessionHeader) + "\"}\n",
                    "application/json");
    LogRequest(req, res.status, nullptr);
    return;
  }
  // HEAD is answered as GET is (the server library routes it to the GET
  // handler): only the reads.
  if ((req.method == "GET" || req.method == "HEAD") && !StartsWithNoCase(method, "get")) {
    res.status = 405;
    res.set_header("Allow", "POST");
    LogRequest(req, res.status, session.get());
    return;
  }

  NameValueList formFields;
  if (!body.empty()) {
    // The media type's name is case-insensitive.
    const std::string type = req.get_header_value("Content-Type");
    if (!StartsWithNoCase(type, kFormType)) {
      res.status = 415;
      res.set_content(std::string("{\"error\":\"send form fields as ") + kFormType + "\"}\n",
                      "application/json");
      LogRequest(req, res.status, session.get());
      return;
    }
    formFields = ParseUrlEncoded(body);
  }
  const size_t question = req.target.find('?');
  NameValueList variables =
      question == std::string::npos
          ? NameValueList()
          : ParseUrlEncoded(std::string_view(req.target).substr(question + 1));

  HttpHostRequest request(std::move(formFields), std::move(variables), https_, session.get(),
                          std::move(current.permissions));
  MethodInfo info(method);
  (void)auth_.TakeWriteFailure();  // one left by an earlier request of this thread
  try {
    service_.Run(&info, request.Handle());
  } catch (...) {
    Error("method " + method + " failed: " + Describe(std::current_exception()));
    res.status = 500;
    LogRequest(req, res.status, session.get());
    return;
  }
  const std::string writeFailure = auth_.TakeWriteFailure();
  int status = request.StatusCode();
  if (status < 100 || status > 599) {
    Error("method " + method + " set no valid status (" + std::to_string(status) + ")");
    status = 500;
  }
  res.status = status;
  for (const auto& header : request.Headers()) res.set_header(header.first, header.second);
  if (!request.Body().empty() || request.HasMimeType()) {
    // An encrypted answer comes without a MIME type; it is raw bytes.
    res.set_content(request.Body(),
                    request.HasMimeType() ? request.MimeType() : "application/octet-stream");
  }
  LogRequest(req, res.status, session.get(),
             writeFailure.empty() ? std::string() : "the store was not written: " + writeFailure);
}

void DevHost::LogRequest(const httplib::Request& req, int status, const Session* session,
                         const std::string& why) {
  std::string line = Printable(req.remote_addr) + " " + req.method + " " + Printable(req.path) +
                     " " + std::to_string(status);
  if (session != nullptr) line += " user=" + Printable(session->user);
  if (!why.empty()) line += " (" + why + ")";
  std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
}

void DevHost::Serve() {
  std::atomic<bool> listenEnded{false};
  std::atomic<bool> quitWatcher{false};
  // Waits for SIGINT or SIGTERM (blocked in every thread) and stops the
  // server once it runs; a stop() before the server runs would be lost.
  std::thread watcher([&] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    int received = 0;
    if (sigwait(&set, &received) != 0 || quitWatcher.load()) return;
    Progress(std::string("stopping on ") + (received == SIGINT ? "SIGINT" : "SIGTERM"));
    while (!server_->is_running() && !listenEnded.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!listenEnded.load()) server_->stop();
  });

  Progress(std::string("listening on ") + (https_ ? "https" : "http") + "://" +
           options_.listenAddress + ":" + std::to_string(port_));
  const bool ok = server_->listen_after_bind();
  listenEnded.store(true);
  if (!ok) Error("the server stopped serving unexpectedly");
  quitWatcher.store(true);
  pthread_kill(watcher.native_handle(), SIGTERM);
  watcher.join();
}

int DevHost::Run() {
  // Before any thread exists, so that every thread inherits the mask.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::string error;
  if (!ResolvePaths(&error) || !service_.Open(serviceLibraryPath_, &error) ||
      !auth_.Open(authLibraryPath_, &error) || !CheckStore(&error) || !CreateServer(&error) ||
      !Bind(&error)) {
    Error(error);
    return kExitFailure;
  }
  if (!InitService(&error)) {
    Error(error);
    return kExitFailure;
  }
  if (!https_ && !IsLoopbackAddress(options_.listenAddress)) {
    Error("warning: plain HTTP on " + options_.listenAddress +
          ", beyond loopback: the password of every login travels in the clear (HTTP Basic); "
          "serve HTTPS with --cert and --key");
  }
  Progress("service " + serviceLibraryPath_ + " initialised; store " + storePath_);
  ReportCreatedStore();

  Serve();

  FinalizeService();
  const unsigned long failed = failedLogins_.load();
  Progress("service finalised; stopped cleanly (" + std::to_string(failed) + " failed login" +
           (failed == 1 ? "" : "s") + ")");
  return kExitOk;
}

}  // namespace

int RunDevHost(const DevHostOptions& options) {
  DevHost host(options);
  return host.Run();
}

}  // namespace devhost
