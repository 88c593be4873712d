#include "platform/devhost/DevHost.h"

#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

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
constexpr size_t kMaxBodyLength = 16u << 20;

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

  void HandleLogin(const httplib::Request& req, httplib::Response& res);
  void HandleLogout(const httplib::Request& req, httplib::Response& res);
  void HandleMethod(const httplib::Request& req, httplib::Response& res);
  void RefuseLogin(httplib::Response& res, const std::string& user, const std::string& from);
  void LogRequest(const httplib::Request& req, int status, const Session* session);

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
  server_->Post("/session", [this](const httplib::Request& req, httplib::Response& res) {
    HandleLogin(req, res);
  });
  server_->Delete("/session", [this](const httplib::Request& req, httplib::Response& res) {
    HandleLogout(req, res);
  });
  const char* const kMethodRoute = R"(/auth/([A-Za-z0-9_]{1,64}))";
  auto method = [this](const httplib::Request& req, httplib::Response& res) {
    HandleMethod(req, res);
  };
  server_->Post(kMethodRoute, method);
  server_->Get(kMethodRoute, method);
}

void DevHost::RefuseLogin(httplib::Response& res, const std::string& user,
                          const std::string& from) {
  const unsigned long count = ++failedLogins_;
  Error("login refused for user \"" + Printable(user) + "\" from " + Printable(from) + " (" +
        std::to_string(count) + " failed login" + (count == 1 ? "" : "s") + " so far)");
  res.status = 401;
  res.set_header("WWW-Authenticate", "Basic realm=\"haldenauth-devhost\", charset=\"UTF-8\"");
  res.set_content("{\"error\":\"wrong user name or password\"}\n", "application/json");
}

void DevHost::HandleLogin(const httplib::Request& req, httplib::Response& res) {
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
    res.set_header("WWW-Authenticate", "Basic realm=\"haldenauth-devhost\", charset=\"UTF-8\"");
    res.set_content("{\"error\":\"log in with HTTP Basic credentials\"}\n", "application/json");
    LogRequest(req, res.status, nullptr);
    return;
  }
  start = 6;
  while (start < header.size() && header[start] == ' ') ++start;
  size_t end = header.size();
  while (end > start && header[end - 1] == ' ') --end;
  std::string decoded = authsvc::Base64Decode(header.substr(start, end - start), false);
  authsvc::internal::WipeBytes(&header[0], header.size());
  const size_t colon = decoded.find(':');
  std::string user = colon == std::string::npos ? decoded : decoded.substr(0, colon);
  std::string password = colon == std::string::npos ? std::string() : decoded.substr(colon + 1);
  if (!decoded.empty()) authsvc::internal::WipeBytes(&decoded[0], decoded.size());

  VerifiedUser verified;
  const int result =
      colon == std::string::npos ? HALDENAUTH_HOST_DENIED : auth_.Verify(user, password, &verified);
  if (!password.empty()) authsvc::internal::WipeBytes(&password[0], password.size());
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
  const std::shared_ptr<const Session> session =
      sessions_.Create(verified.name, verified.permissions, payload != "clear");
  if (!session) {
    Error("cannot create a session: the random source failed");
    res.status = 500;
    return;
  }
  std::string body = "{\"session\":" + JsonString(session->id) +
                     ",\"user\":" + JsonString(session->user) + ",\"secret\":";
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
  authsvc::internal::WipeBytes(&body[0], body.size());
  LogRequest(req, res.status, session.get());
}

void DevHost::HandleLogout(const httplib::Request& req, httplib::Response& res) {
  const std::string id = req.get_header_value(kSessionHeader);
  res.status = !id.empty() && sessions_.Remove(id) ? 204 : 401;
  LogRequest(req, res.status, nullptr);
}

void DevHost::HandleMethod(const httplib::Request& req, httplib::Response& res) {
  const std::string method = req.matches[1];
  std::shared_ptr<const Session> session;
  const std::string id = req.get_header_value(kSessionHeader);
  if (!id.empty()) {
    session = sessions_.Find(id);
    if (!session) {
      res.status = 401;
      res.set_content("{\"error\":\"the session is unknown or has expired\"}\n",
                      "application/json");
      LogRequest(req, res.status, nullptr);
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
  if (req.method == "GET" && !StartsWithNoCase(method, "get")) {
    res.status = 405;
    res.set_header("Allow", "POST");
    LogRequest(req, res.status, session.get());
    return;
  }

  NameValueList formFields;
  if (req.method == "POST" && !req.body.empty()) {
    const std::string type = req.get_header_value("Content-Type");
    if (!StartsWithNoCase(type, "application/x-www-form-urlencoded")) {
      res.status = 415;
      res.set_content("{\"error\":\"send form fields as application/x-www-form-urlencoded\"}\n",
                      "application/json");
      LogRequest(req, res.status, session.get());
      return;
    }
    formFields = ParseUrlEncoded(req.body);
  }
  const size_t question = req.target.find('?');
  NameValueList variables =
      question == std::string::npos
          ? NameValueList()
          : ParseUrlEncoded(std::string_view(req.target).substr(question + 1));

  HttpHostRequest request(std::move(formFields), std::move(variables), https_, session.get());
  MethodInfo info(method);
  try {
    service_.Run(&info, request.Handle());
  } catch (...) {
    Error("method " + method + " failed: " + Describe(std::current_exception()));
    res.status = 500;
    LogRequest(req, res.status, session.get());
    return;
  }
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
  LogRequest(req, res.status, session.get());
}

void DevHost::LogRequest(const httplib::Request& req, int status, const Session* session) {
  std::string line = Printable(req.remote_addr) + " " + req.method + " " + Printable(req.path) +
                     " " + std::to_string(status);
  if (session != nullptr) line += " user=" + Printable(session->user);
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
