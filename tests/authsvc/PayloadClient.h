// Test helper: the client's side of the payload protection, written from the
// protocol (authsvc/PayloadProtocol.md) with Crypto++ alone, so that it checks
// the service rather than repeating it.
//
//   std::string field = authsvc::testing::EncryptField(secret, credential, nonce, xml);
//   request.SetFormField("users", field);
//   request.SetFormField("x", authsvc::testing::NonceField(nonce));
//   ...
//   std::string xml = authsvc::testing::DecryptAnswer(secret, credential,
//                                                     request.Header(kParamsHeader),
//                                                     request.Body());
//
// Stateless; every function may run in parallel.
#ifndef HALDEN_TESTS_AUTHSVC_PAYLOADCLIENT_H_
#define HALDEN_TESTS_AUTHSVC_PAYLOADCLIENT_H_

#include <string>

namespace authsvc {
namespace testing {

// The header of an encrypted answer.
constexpr char kParamsHeader[] = "X-HALDEN-AUTH-PARAMS";

// Standard base64 with "=" padding, and its URL-safe form ('-' and '_').
std::string Base64(const std::string& bytes);
std::string Base64Url(const std::string& bytes);
// Decodes standard base64; "" when the text does not decode.
std::string FromBase64(const std::string& text);

// The 16-byte IV of one message: PBKDF2-HMAC-SHA1 over the standard base64
// of the whole secret, salted with credential, "$" and nonce, 1000 rounds.
std::string PayloadIv(const std::string& secret, const std::string& credential,
                      const std::string& nonce);

// AES-192-CBC with PKCS#7 padding, keyed with the secret's first 24 bytes.
std::string EncryptPayload(const std::string& secret, const std::string& credential,
                           const std::string& nonce, const std::string& plain);
// The inverse; the padding is checked strictly. Returns "<undecryptable>"
// when the ciphertext is not whole blocks or its padding is wrong.
std::string DecryptPayload(const std::string& secret, const std::string& credential,
                           const std::string& nonce, const std::string& cipher);

// A form field as a client sends it: the ciphertext in URL-safe base64.
std::string EncryptField(const std::string& secret, const std::string& credential,
                         const std::string& nonce, const std::string& plain);
// The form field "x" for `nonce`.
std::string NonceField(const std::string& nonce);

// The plaintext of an encrypted answer: the nonce from the header value
// ("x=" and standard base64), the body the ciphertext. Returns
// "<no nonce>" when the header value is not of that form.
std::string DecryptAnswer(const std::string& secret, const std::string& credential,
                          const std::string& headerValue, const std::string& body);

}  // namespace testing
}  // namespace authsvc

#endif  // HALDEN_TESTS_AUTHSVC_PAYLOADCLIENT_H_
