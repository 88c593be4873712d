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

#include "authsvc/SecureBlock.h"
#include "foundation/Exception.h"
#include "foundation/StringBase.h"
#include "foundation/osdep/path.h"
#include "platform/devhost/AuthHostLibrary.h"
#include "platform/devhost/HostText.h"
#include "platform/devhost/HttpHostRequest.h"
#include "platform/devhost/Login.h"
#include "platform/devhost/RequestBody.h"
#include "platform/devhost/SecretText.h"
#include "platform/devhost/ServiceLibrary.h"
#include "platform/devhost/SessionTable.h"
#include "platform/devhost/UrlEncoded.h"

namespace devhost {
namespace {

constexpr char kServiceFileName[] = "libhaldenauthsvc.so.13";
constexpr char kAuthDirectoryName[] = "HaldenAuth";
constexpr char kAuthLibraryName[] = "libhaldenauth.so";
constexpr char kStoreFileName[] = "haldenauth-store.xml";
constexpr char kAdminPasswordSuffix[] = ".admin-password";
constexpr char kStoreSetting[] = "HALDENAUTH_STORE";
constexpr char kAdminPasswordSetting[] = "HALDENAUTH_ADMIN_PASSWORD";
constexpr char kSharedDirectorySetting[] = "HALDENSHAREDDIR";
constexpr char kFormType[] = "application/x-www-form-urlencoded";
// Far above what a client sends on one connection before it is idle.
constexpr size_t kMaxRequestsPerConnection = 1000;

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
                  std::chrono::seconds(options.sessionLifetimeSeconds), options.maxSessions),
        logins_(auth_, &sessions_, options_) {}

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

  // Each handler reads the body itself (ReadRequestBody): the server
  // library's own reading refuses form bodies over 8 KiB, whatever the
  // payload limit, and bounds neither their time nor their chunks.
  void HandleMethod(const httplib::Request& req, httplib::Response& res,
                    const httplib::ContentReader* reader);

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
  Logins logins_;
  std::unique_ptr<httplib::Server> server_;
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
  server_->set_keep_alive_max_count(kMaxRequestsPerConnection);
  server_->set_keep_alive_timeout(2);
  server_->set_read_timeout(kReadWaitSeconds);
  server_->set_write_timeout(10);
  server_->set_payload_max_length(kMaxBodyLength);
  // A body's framing is checked before anything reads it, for every route,
  // and before a client that asked is told to send its body.
  server_->set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    return RefuseBadFraming(req, res) == 0 ? httplib::Server::HandlerResponse::Unhandled
                                           : httplib::Server::HandlerResponse::Handled;
  });
  server_->set_expect_100_continue_handler([](const httplib::Request& req, httplib::Response& res) {
    const int refused = RefuseBadFraming(req, res);
    return refused == 0 ? 100 : refused;
  });
  server_->set_exception_handler(
      [](const httplib::Request& req, httplib::Response& res, std::exception_ptr failure) {
        LogError("request " + Printable(req.path) + " failed: " + Describe(failure));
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
  LogProgress("created the store " + storePath_);
  const char* given = getenv(kAdminPasswordSetting);
  if (given != nullptr && *given != '\0') {
    LogProgress("the password of \"admin\" is the one in " + std::string(kAdminPasswordSetting));
    return;
  }
  const std::string passwordFile = storePath_ + kAdminPasswordSuffix;
  std::FILE* in = std::fopen(passwordFile.c_str(), "r");
  if (in == nullptr) {
    LogError("cannot read the generated password of \"admin\" from " + passwordFile + ": " +
             std::strerror(errno));
    return;
  }
  char line[256] = {0};
  const bool read = std::fgets(line, sizeof line, in) != nullptr;
  std::fclose(in);
  line[std::strcspn(line, "\r\n")] = '\0';
  if (!read || line[0] == '\0') {
    LogError("the file " + passwordFile + " holds no password");
    return;
  }
  // Shown this once; the file stays readable only by its owner.
  LogProgress("generated password of \"admin\": " + std::string(line));
  LogProgress("(kept in " + passwordFile + ", readable only by you)");
  authsvc::internal::WipeBytes(line, sizeof line);
}

void DevHost::FinalizeService() {
  try {
    service_.Finalize();
  } catch (...) {
    LogError("the service failed to finalise: " + Describe(std::current_exception()));
  }
}

void DevHost::AddRoutes() {
  using httplib::ContentReader;
  using httplib::Request;
  using httplib::Response;
  server_->Post("/session", [this](const Request& req, Response& res, const ContentReader& reader) {
    logins_.HandleLogin(req, res, reader);
  });
  server_->Delete("/session",
                  [this](const Request& req, Response& res, const ContentReader& reader) {
                    logins_.HandleLogout(req, res, reader);
                  });
  const char* const kMethodRoute = R"(/auth/([A-Za-z0-9_]{1,64}))";
  server_->Post(kMethodRoute,
                [this](const Request& req, Response& res, const ContentReader& reader) {
                  HandleMethod(req, res, &reader);
                });
  server_->Get(kMethodRoute,
               [this](const Request& req, Response& res) { HandleMethod(req, res, nullptr); });
}

void DevHost::HandleMethod(const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader* reader) {
  // Read first, whatever the answer: a body left unread would be taken for
  // the next request on the connection. Every copy of the body is wiped,
  // whichever way the handler ends.
  std::string body;
  WipeOnExit wipe(&body);
  if (reader != nullptr && !ReadRequestBody(req, res, *reader, &body)) return;

  const std::string method = req.matches[1];
  // What the user may do is the store's answer now, not the login's.
  SessionCheck check;
  if (!logins_.AdmitRequest(req, res, &check)) return;
  const std::shared_ptr<const Session>& session = check.session;
  const std::string* user = session ? &session->user : nullptr;
  // HEAD is answered as GET is (the server library routes it to the GET
  // handler): only the reads.
  if ((req.method == "GET" || req.method == "HEAD") && !StartsWithNoCase(method, "get")) {
    res.status = 405;
    res.set_header("Allow", "POST");
    LogRequest(req, res.status, user);
    return;
  }

  NameValueList variables;
  const size_t question = req.target.find('?');
  if (question != std::string::npos &&
      !ParseUrlEncoded(std::string_view(req.target).substr(question + 1), kMaxFormFields,
                       &variables)) {
    res.status = 414;
    LogRequest(req, res.status, user,
               "more than " + std::to_string(kMaxFormFields) + " fields in the query");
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
      LogRequest(req, res.status, user);
      return;
    }
    if (!ParseUrlEncoded(body, kMaxFormFields, &formFields)) {
      res.status = 413;
      res.set_content("{\"error\":\"more than " + std::to_string(kMaxFormFields) +
                          " form fields in the body\"}\n",
                      "application/json");
      LogRequest(req, res.status, user,
                 "more than " + std::to_string(kMaxFormFields) + " form fields in the body");
      return;
    }
  }
  HttpHostRequest request(std::move(formFields), std::move(variables), https_, session.get(),
                          std::move(check.current.permissions));
  MethodInfo info(method);
  (void)auth_.TakeWriteFailure();  // one left by an earlier request of this thread
  try {
    service_.Run(&info, request.Handle());
  } catch (...) {
    LogError("method " + method + " failed: " + Describe(std::current_exception()));
    res.status = 500;
    LogRequest(req, res.status, user);
    return;
  }
  const std::string writeFailure = auth_.TakeWriteFailure();
  int status = request.StatusCode();
  if (status < 100 || status > 599) {
    LogError("method " + method + " set no valid status (" + std::to_string(status) + ")");
    status = 500;
  }
  res.status = status;
  for (const auto& header : request.Headers()) res.set_header(header.first, header.second);
  if (!request.Body().empty() || request.HasMimeType()) {
    // An encrypted answer comes without a MIME type; it is raw bytes.
    SetSecretContent(res, &request.Body(),
                     request.HasMimeType() ? request.MimeType() : "application/octet-stream");
  }
  LogRequest(req, res.status, user,
             writeFailure.empty() ? std::string() : "the store was not written: " + writeFailure);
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
    LogProgress(std::string("stopping on ") + (received == SIGINT ? "SIGINT" : "SIGTERM"));
    while (!server_->is_running() && !listenEnded.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!listenEnded.load()) server_->stop();
  });

  LogProgress(std::string("listening on ") + (https_ ? "https" : "http") + "://" +
              options_.listenAddress + ":" + std::to_string(port_));
  const bool ok = server_->listen_after_bind();
  listenEnded.store(true);
  if (!ok) LogError("the server stopped serving unexpectedly");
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
    LogError(error);
    return kExitFailure;
  }
  if (!InitService(&error)) {
    LogError(error);
    return kExitFailure;
  }
  if (!https_ && !IsLoopbackAddress(options_.listenAddress)) {
    LogError("warning: plain HTTP on " + options_.listenAddress +
             ", beyond loopback: the password of every login travels in the clear (HTTP Basic); "
             "serve HTTPS with --cert and --key");
  }
  LogProgress("service " + serviceLibraryPath_ + " initialised; store " + storePath_);
  ReportCreatedStore();

  Serve();

  FinalizeService();
  const unsigned long failed = logins_.FailedLogins();
  LogProgress("service finalised; stopped cleanly (" + std::to_string(failed) + " failed login" +
              (failed == 1 ? "" : "s") + ")");
  return kExitOk;
}

}  // namespace

int RunDevHost(const DevHostOptions& options) {
  DevHost host(options);
  return host.Run();
}

}  // namespace devhost
