/*
 * Checks how an object's XML gets into a buffer and from there into a response, plain or
 * encrypted. The WriteXml tests use a fake object and look at the buffer alone. The SendResponse
 * tests bind a fake service that knows one user, run against a scripted request, and compare the
 * recorded order of response calls as well as the body. A plain answer sets the MIME type and then
 * writes; an encrypted one sets a header and then writes; a failed one makes no response call.
 */
#include "authsvc/XmlResponse.h"

#include <gtest/gtest.h>

#include <string>

#include "authsvc/Base64.h"
#include "authsvc/PayloadCipher.h"
#include "foundation/Memory.h"
#include "foundation/Status.h"
#include "platform/quillon/ScriptedRequest.h"
#include "tests/authsvc/AuthLibFakes.h"

namespace authsvc {
namespace {

using quillon::ScriptedRequest;
using Kind = quillon::ScriptedRequest::CallKind;
using testing::FakeAuthService;
using testing::FakeXmlObject;
using testing::g_BoundService;

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const std::string kSecret = "0123456789abcdefghijklmnopqrstuv";
const std::string kCredential = "credential-bytes";
// The stored form that the fake database holds for alice. The encryption test decrypts with
// kCredential, so the two constants must be changed together.
const char kCredentialText[] = "$pbkdf2-sha256$Y3JlZGVudGlhbC1ieXRlcw==$c2FsdA==$1000";

std::string Text(const halden::kel::LocaleString& s) { return std::string(s.CStr(), s.Length()); }

TEST(WriteXml, WritesTheDeclarationAndTheObjectsXml) {
  FakeXmlObject empty("");
  halden::kel::LocaleString buffer;
  ASSERT_EQ(WriteXml(&empty, buffer, true), 0);
  EXPECT_EQ(Text(buffer), kDeclaration);

  FakeXmlObject users("<Users><User name=\"a\"/></Users>");
  halden::kel::LocaleString body("<AuthDB>");
  // The new text goes after what the buffer already holds, and the flag decides whether the
  // declaration comes between them.
  ASSERT_EQ(WriteXml(&users, body, false), 0);
  EXPECT_EQ(Text(body), "<AuthDB><Users><User name=\"a\"/></Users>");
  ASSERT_EQ(WriteXml(&users, body, true), 0);
  EXPECT_EQ(Text(body), "<AuthDB><Users><User name=\"a\"/></Users>" + kDeclaration +
                            "<Users><User name=\"a\"/></Users>");
  // The terminator must follow the appended text, since callers also read the buffer as a C
  // string.
  EXPECT_EQ(body.CStr()[body.Length()], '\0');
}

// The object is asked twice, first for its size and then to write, and either call may throw. In
// both cases the caller must get back exactly the text it passed in, still terminated.
TEST(WriteXml, RestoresTheBufferWhenTheObjectThrows) {
  for (bool query : {true, false}) {
    for (bool declaration : {true, false}) {
      SCOPED_TRACE(std::string(query ? "size query" : "write") +
                   (declaration ? ", with declaration" : ""));
      FakeXmlObject object(std::string(300, 'u'));
      (query ? object.throwOnQuery : object.throwOnWrite) = true;
      halden::kel::LocaleString buffer("<AuthDB2>");
      EXPECT_EQ(WriteXml(&object, buffer, declaration), -1);
      EXPECT_EQ(Text(buffer), "<AuthDB2>");
      EXPECT_EQ(buffer.CStr()[buffer.Length()], '\0');
    }
  }
}

// The object's size alone, 4294967280, still fits in 32 bits. The 38 bytes of the declaration and
// the 8 already in the buffer bring the sum to 4294967326, past the limit of 4294967295.
TEST(WriteXml, RefusesASizeBeyond32Bits) {
  FakeXmlObject object("");
  struct Huge final : authlib::AuthObject {
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    uint32_t Serialize(char** cursor, char*) override {
      // A null cursor is the size query. A call with a real cursor would mean that the size had
      // been accepted, so the test stops at once.
      if (*cursor != nullptr) std::abort();
      return UINT32_C(0xFFFFFFF0);
    }
  } huge;
  halden::kel::LocaleString buffer("<AuthDB>");
  EXPECT_EQ(WriteXml(&huge, buffer, true), -1);
  EXPECT_EQ(Text(buffer), "<AuthDB>");
}

// Binds a service that knows alice and prepares a request with both her name and a secret, which
// is enough for encryption unless a test takes something away. Tests that need several responses
// build their own requests, because each request records its calls.
class SendResponseTest : public ::testing::Test {
 protected:
  SendResponseTest() {
    g_BoundService = &service_;
    service_.database.AddUser("alice", kCredentialText);
    request_.SetUser("alice");
    request_.SetSecret(kSecret);
  }
  // The body runs before the members are destroyed, so the global never points at a dead service_.
  ~SendResponseTest() override { g_BoundService = nullptr; }

  // Comparing the whole call list also proves that no header was set.
  void ExpectPlain(const std::string& body) {
    EXPECT_EQ(request_.ResponseOrder(),
              (std::vector<Kind>{Kind::kSetMimeType, Kind::kWriteOutput}));
    EXPECT_EQ(request_.MimeType(), "text/xml");
    EXPECT_EQ(request_.Body(), body);
  }

  ScriptedRequest request_;
  FakeAuthService service_;
};

// User, secret and permission to encrypt are all present, so the transport alone accounts for the
// plain answer, in whatever case it is spelt.
TEST_F(SendResponseTest, PlainOverHttpsWhateverTheSessionHolds) {
  for (const char* transport : {"https", "HTTPS", "hTTpS"}) {
    SCOPED_TRACE(transport);
    ScriptedRequest request;
    request.SetUser("alice");
    request.SetSecret(kSecret);
    request.SetRequestVariable("REQUEST_TRANSPORT", transport);
    const halden::kel::LocaleString body((kDeclaration + "<Users/>").c_str());
    EXPECT_EQ(SendResponse(request.Handle(), body, true), 0);
    EXPECT_EQ(request.ResponseOrder(), (std::vector<Kind>{Kind::kSetMimeType, Kind::kWriteOutput}));
    EXPECT_EQ(request.MimeType(), "text/xml");
    EXPECT_EQ(request.Body(), kDeclaration + "<Users/>");
  }
}

TEST_F(SendResponseTest, PlainWithoutKeyMaterialOrPermission) {
  const halden::kel::LocaleString body((kDeclaration + "<Groups/>").c_str());
  // The first three rows each take away one thing that encryption needs and leave the other two in
  // place.
  struct Row {
    const char* what;
    bool secret, knownUser, mayEncrypt;
    const char* transport;
  } rows[] = {
      {"no secret", false, true, true, "http"},
      {"no stored credential", true, false, true, "http"},
      {"not to be encrypted", true, true, false, "http"},
      {"https followed by a blank", false, true, true, "https "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ScriptedRequest request;
    // The database has no entry for nobody, so the lookup yields no credential.
    request.SetUser(row.knownUser ? "alice" : "nobody");
    if (row.secret) request.SetSecret(kSecret);
    request.SetRequestVariable("REQUEST_TRANSPORT", row.transport);
    EXPECT_EQ(SendResponse(request.Handle(), body, row.mayEncrypt), 0);
    EXPECT_EQ(request.ResponseOrder(), (std::vector<Kind>{Kind::kSetMimeType, Kind::kWriteOutput}));
    EXPECT_EQ(request.MimeType(), "text/xml");
    EXPECT_EQ(request.Body(), Text(body));
  }
}

TEST_F(SendResponseTest, EncryptedFormCarriesTheNonceInTheHeader) {
  // The lengths sit on and around multiples of the 16-byte block. None may be below 38, the
  // declaration's own length, or the subtraction that sizes the filler would wrap around.
  for (size_t length : {38u, 47u, 48u, 49u, 64u, 1000u}) {
    SCOPED_TRACE(length);
    ScriptedRequest request;
    request.SetUser("alice");
    request.SetSecret(kSecret);
    std::string plain = kDeclaration + std::string(length - kDeclaration.size(), 'g');
    EXPECT_EQ(SendResponse(request.Handle(), halden::kel::LocaleString(plain.c_str()), true), 0);

    EXPECT_EQ(request.ResponseOrder(), (std::vector<Kind>{Kind::kSetHeader, Kind::kWriteOutput}));
    EXPECT_EQ(request.MimeType(), "");
    const std::string header = request.Header("X-HALDEN-AUTH-PARAMS");
    // Sixteen bytes take 24 Base64 characters, the last two of them padding; with the two of the
    // prefix that makes 26.
    ASSERT_EQ(header.size(), 26u);
    EXPECT_EQ(header.substr(0, 2), "x=");
    EXPECT_EQ(header.substr(24), "==");
    const std::string nonce = Base64Decode(header.substr(2), false);
    ASSERT_EQ(nonce.size(), 16u);

    const std::string cipher = request.Body();
    // Padding is added even to a whole number of blocks: 47 gives 48, but 48 gives 64, and 1000
    // gives 1008.
    EXPECT_EQ(cipher.size(), length / 16 * 16 + 16);

    halden::kel::Status status;
    void* back = nullptr;
    size_t backLength = 0;
    // The nonce from the header and the body must suffice, together with the shared secret and
    // credential, to get the text back.
    DecryptPayload(kSecret.data(), static_cast<int>(kSecret.size()), kCredential.data(),
                   static_cast<int>(kCredential.size()), nonce.data(), nonce.size(), cipher.data(),
                   cipher.size(), &back, &backLength, status);
    ASSERT_FALSE(status.Failed());
    EXPECT_EQ(std::string(static_cast<const char*>(back), backLength), plain);
    // The decrypted buffer belongs to the caller and is released only after its bytes have been
    // copied for the comparison.
    halden::kel::Free(back);
  }
}

TEST_F(SendResponseTest, FailedEncryptionSendsNothing) {
  // An empty body cannot be encrypted; a secret shorter than the key cannot
  // key the cipher.
  EXPECT_EQ(SendResponse(request_.Handle(), halden::kel::LocaleString(), true), -1);
  EXPECT_TRUE(request_.ResponseOrder().empty());

  ScriptedRequest request;
  request.SetUser("alice");
  request.SetSecret(kSecret.substr(0, 23));
  // A missing secret leads to a plain answer, but one that is present and too short is an error
  // and must not fall back to plain text.
  EXPECT_EQ(SendResponse(request.Handle(), halden::kel::LocaleString("<Users/>"), true), -1);
  EXPECT_TRUE(request.ResponseOrder().empty());
}

TEST_F(SendResponseTest, WriteObjectSendsDeclarationAndXml) {
  FakeXmlObject users("<Users/>");
  // The fixture's user and secret would allow encryption, so the false argument is what keeps this
  // answer plain.
  EXPECT_EQ(WriteObject(request_.Handle(), &users, false), 0);
  ExpectPlain(kDeclaration + "<Users/>");

  ScriptedRequest failing;
  FakeXmlObject broken("<Users/>");
  broken.throwOnWrite = true;
  // The XML is complete before the first response call, so an object that throws halfway leaves
  // the request untouched.
  EXPECT_EQ(WriteObject(failing.Handle(), &broken, false), -1);
  EXPECT_TRUE(failing.ResponseOrder().empty());
}

}  // namespace
}  // namespace authsvc
