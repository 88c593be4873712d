#include "tests/platform/devhost/DevHostClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>

#include "authsvc/Base64.h"
#include "authsvc/PayloadCipher.h"
#include "foundation/Memory.h"
#include "foundation/Status.h"

namespace devhost {
namespace testing {
namespace {

// Emulated targets answer slowly; the bounds keep a hung host from hanging the test.
constexpr int kTimeoutSeconds = 60;

// The value of "name" in the login answer: a string (no escapes in the values
// looked up here) or a number; "" for null or when absent.
std::string JsonField(const std::string& json, const std::string& name) {
  // The colon belongs to the key, so the value must follow it without a space. In
  // {"iterations":1000,"salt":"abc"} the name "iterations" leads to the 1.
  const std::string key = "\"" + name + "\":";
  size_t at = json.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  if (at < json.size() && json[at] == '"') {
    const size_t end = json.find('"', at + 1);
    return end == std::string::npos ? "" : json.substr(at + 1, end - at - 1);
  }
  // Takes the run of digits up to the next other character, "1000" in the example above. For null
  // that run is empty, which gives "".
  const size_t end = json.find_first_not_of("0123456789", at);
  return json.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace

std::string UrlEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    // Without the cast a byte above 0x7F could be negative and index before kHex. Byte 0xC3
    // becomes "%C3": 0xC3 >> 4 is 12 ('C') and 0xC3 & 15 is 3.
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// The map orders the fields by name, so the order on the wire does not follow the order in which a
// test lists them.
std::string FormBody(const std::map<std::string, std::string>& fields) {
  std::string body;
  for (const auto& field : fields) {
    if (!body.empty()) body += "&";
    body += UrlEncode(field.first) + "=" + UrlEncode(field.second);
  }
  return body;
}

// The SIGPIPE setting holds for the whole process and outlasts this client.
DevHostClient::DevHostClient(int port, const std::string& caFile) {
  // A host that refuses a body closes the connection while the client may
  // still send; the send then fails instead of ending the test.
  signal(SIGPIPE, SIG_IGN);
  const std::string scheme = caFile.empty() ? "http" : "https";
  http_ = std::make_unique<httplib::Client>(scheme + "://127.0.0.1:" + std::to_string(port));
  if (!caFile.empty()) {
    http_->set_ca_cert_path(caFile.c_str());
    http_->enable_server_certificate_verification(true);
  }
  http_->set_connection_timeout(kTimeoutSeconds);
  http_->set_read_timeout(kTimeoutSeconds);
  http_->set_write_timeout(kTimeoutSeconds);
  // Successive requests share one connection; the tests of kept-alive behaviour depend on this.
  http_->set_keep_alive(true);
}

// An absent header reads as "", so an empty `params` marks an answer that came in the clear. Xml
// relies on that.
Answer DevHostClient::ToAnswer(const httplib::Result& result) const {
  Answer answer;
  if (!result) return answer;
  answer.status = result->status;
  answer.body = result->body;
  answer.contentType = result->get_header_value("Content-Type");
  answer.params = result->get_header_value("X-HALDEN-AUTH-PARAMS");
  answer.authenticate = result->get_header_value("WWW-Authenticate");
  return answer;
}

httplib::Headers DevHostClient::SessionHeaders() const {
  httplib::Headers headers;
  if (!session_.empty()) headers.emplace("X-Halden-Session", session_);
  return headers;
}

// State changes only on status 200: after a refused login the session, secret and key of an
// earlier one stay in use. The key is derived here from the password and the answer's salt and
// iteration count, since later calls no longer have the password.
Answer DevHostClient::Login(const std::string& user, const std::string& password,
                            bool clearPayload) {
  httplib::Headers headers;
  const std::string pair = user + ":" + password;
  headers.emplace("Authorization",
                  "Basic " + authsvc::Base64Encode(pair.data(), pair.size(), false));
  const Answer answer = ToAnswer(http_->Post(clearPayload ? "/session?payload=clear" : "/session",
                                             headers, "", "application/x-www-form-urlencoded"));
  if (answer.status != 200) return answer;
  session_ = JsonField(answer.body, "session");
  secret_ = authsvc::Base64Decode(JsonField(answer.body, "secret"), false);
  const std::string salt = authsvc::Base64Decode(JsonField(answer.body, "salt"), false);
  const unsigned iterations = static_cast<unsigned>(
      std::strtoul(JsonField(answer.body, "iterations").c_str(), nullptr, 10));
  // The stored credential's key: PBKDF2-HMAC-SHA256(password, salt, iterations).
  credential_.assign(32, '\0');
  CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256> kdf;
  // The 0 is the purpose byte, which PBKDF2 does not use. The time limit of 0.0 leaves the
  // iteration count alone to decide the work; a limit in time would make the key differ from the
  // host's.
  kdf.DeriveKey(reinterpret_cast<CryptoPP::byte*>(&credential_[0]), credential_.size(), 0,
                reinterpret_cast<const CryptoPP::byte*>(password.data()), password.size(),
                reinterpret_cast<const CryptoPP::byte*>(salt.data()), salt.size(), iterations, 0.0);
  return answer;
}

// `fields` are encoded here, but `query` is sent as given, so the caller must encode any special
// characters in it.
Answer DevHostClient::Post(const std::string& method,
                           const std::map<std::string, std::string>& fields,
                           const std::string& query) {
  const std::string path = "/auth/" + method + (query.empty() ? "" : "?" + query);
  return ToAnswer(http_->Post(path.c_str(), SessionHeaders(), FormBody(fields),
                              "application/x-www-form-urlencoded"));
}

Answer DevHostClient::Get(const std::string& method, const std::string& query) {
  const std::string path = "/auth/" + method + (query.empty() ? "" : "?" + query);
  return ToAnswer(http_->Get(path.c_str(), SessionHeaders()));
}

Answer DevHostClient::PostBody(const std::string& method, const std::string& body,
                               const std::string& type, bool chunked) {
  const std::string path = "/auth/" + method;
  if (!chunked) {
    return ToAnswer(http_->Post(path.c_str(), SessionHeaders(), body, type.c_str()));
  }
  // Pieces of 64 KiB, without a length: the client sends them chunked.
  return ToAnswer(http_->Post(
      path.c_str(), SessionHeaders(),
      [&body](size_t offset, httplib::DataSink& sink) {
        // `offset` is the number of body bytes already handed over. A body of 150000 bytes goes
        // out as 65536, 65536 and 18928 bytes; the call after that finds nothing left and ends the
        // body with done().
        if (offset < body.size()) {
          sink.write(body.data() + offset, std::min<size_t>(body.size() - offset, 65536));
        } else {
          sink.done();
        }
        // Returning false would cancel the request.
        return true;
      },
      type.c_str()));
}

// Also gives "" for an answer without a nonce or a session without a secret, so "" alone does not
// tell why there is no text.
std::string DevHostClient::Decrypt(const Answer& answer) const {
  if (answer.params.compare(0, 2, "x=") != 0 || secret_.empty()) return "";
  const std::string nonce = authsvc::Base64Decode(answer.params.substr(2), false);
  void* plain = nullptr;
  size_t plainLength = 0;
  halden::kel::Status status;
  // The buffer comes back through `plain` and belongs to this method, which copies the text out
  // before releasing it.
  authsvc::DecryptPayload(secret_.data(), static_cast<int>(secret_.size()), credential_.data(),
                          static_cast<int>(credential_.size()), nonce.data(), nonce.size(),
                          answer.body.data(), answer.body.size(), &plain, &plainLength, status);
  std::string text;
  if (status.Succeeded() && plain != nullptr) text.assign(static_cast<char*>(plain), plainLength);
  halden::kel::Free(plain);
  return text;
}

std::string DevHostClient::Xml(const Answer& answer) const {
  return answer.params.empty() ? answer.body : Decrypt(answer);
}

// Starts from a copy of `other`, so an encrypted field replaces a clear one of the same name.
std::map<std::string, std::string> DevHostClient::EncryptFields(
    const std::map<std::string, std::string>& xmlFields,
    const std::map<std::string, std::string>& other) const {
  std::map<std::string, std::string> out = other;
  std::random_device random;
  std::string nonce(16, '\0');
  for (char& c : nonce) c = static_cast<char>(random() & 0xFF);
  out["x"] = authsvc::Base64Encode(nonce.data(), nonce.size(), true);
  for (const auto& field : xmlFields) {
    void* cipher = nullptr;
    size_t cipherLength = 0;
    // Pointer and length are passed by address, so they are set afresh for each field; all fields
    // must use the one nonce sent in "x".
    void* noncePointer = &nonce[0];
    size_t nonceLength = nonce.size();
    halden::kel::Status status;
    authsvc::EncryptPayload(secret_.data(), static_cast<int>(secret_.size()), credential_.data(),
                            static_cast<int>(credential_.size()), field.second.data(),
                            field.second.size(), &cipher, &cipherLength, &noncePointer,
                            &nonceLength, status);
    // Ends the test program rather than send a form with a field missing.
    if (!status.Succeeded()) abort();
    out[field.first] = authsvc::Base64Encode(static_cast<const char*>(cipher), cipherLength, true);
    halden::kel::Free(cipher);
  }
  return out;
}

RawConnection::RawConnection(int port) {
  // Close-on-exec keeps a program started later from inheriting the socket; an inherited copy
  // would hold the connection open after close().
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A send that the host does not take for this long counts as refused.
  timeval timeout = {kTimeoutSeconds, 0};
  // Set before connect() because on Linux the send timeout bounds connecting too.
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return;
  }
  // Stored only once connected, so fd_ >= 0 means a usable connection and a failed constructor
  // leaves -1.
  fd_ = fd;
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) close(fd_);
}

bool RawConnection::Send(const std::string& bytes) {
  size_t sent = 0;
  while (fd_ >= 0 && sent < bytes.size()) {
    // send() may take only part of the bytes, so the loop goes on from `sent`. A timeout gives -1
    // and ends it with false, though some bytes may already have gone out.
    const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return fd_ >= 0;
}

// The time limit covers the whole call, not each wait. Bytes received before it passes are
// returned even when the connection stays open, so a caller can call again and append.
std::string RawConnection::ReadToClose(int seconds, bool* closed) {
  *closed = false;
  std::string bytes;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (fd_ >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p = {fd_, POLLIN, 0};
    // A hang-up or an error also wakes poll(), though only POLLIN is asked for; recv() then tells
    // data from the end.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      *closed = true;  // an orderly close, or a reset after unread bytes
      break;
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return bytes;
}

int StatusOf(const std::string& bytes) {
  // Needs the 9 characters of "HTTP/1.1 " and three more: "HTTP/1.1 413 ..." gives 413, while an
  // empty or cut-off answer gives -1.
  if (bytes.compare(0, 9, "HTTP/1.1 ") != 0 || bytes.size() < 12) return -1;
  return std::atoi(bytes.substr(9, 3).c_str());
}

}  // namespace testing
}  // namespace devhost
