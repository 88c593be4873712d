// XML answers: objects of the authentication library written as XML after the
// XML declaration, and sent to the host in one piece, in the clear ("text/xml")
// or encrypted with the session's key material (PayloadProtocol.md).
//
// Stateless; parallel requests each use their own buffers.
#ifndef HALDEN_AUTHSVC_XMLRESPONSE_H_
#define HALDEN_AUTHSVC_XMLRESPONSE_H_

#include <cstdint>

#include "authsvc/HostRuntime.h"
#include "foundation/StringBase.h"

namespace authlib {
class AuthObject;
}  // namespace authlib

namespace authsvc {

// The declaration that heads every XML answer, without a NUL or line break.
constexpr char kXmlDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr uint32_t kXmlDeclarationLength = sizeof(kXmlDeclaration) - 1;
static_assert(kXmlDeclarationLength == 38, "the declaration is 38 bytes");

// Appends the XML of `object` to `buffer`, preceded by the declaration when
// withDeclaration is true. Returns 0, or -1 when the object throws from its
// size query or its write, or the buffer cannot grow; `buffer` then holds
// exactly the text it held before. No exception leaves.
[[nodiscard]] int WriteXml(authlib::AuthObject* object, halden::kel::LocaleString& buffer,
                           bool withDeclaration);

// Sends `body` as the request's answer. In the clear with the MIME type
// "text/xml" when the request came over HTTPS, when mayEncrypt is false, or
// when the session lacks a secret or a stored credential; else encrypted: the
// header "X-HALDEN-AUTH-PARAMS" carries "x=" and the nonce in standard base64,
// and the body is the raw ciphertext (no MIME type). Returns 0 when sent, or
// -1 when the encryption failed (an empty body, a short secret); then nothing
// is sent. Exceptions of the random generator and std::bad_alloc pass.
[[nodiscard]] int SendResponse(HostRequestHandle handle, const halden::kel::LocaleString& body,
                               bool mayEncrypt);

// The result of SendConfidentialResponse when the answer cannot be protected.
constexpr int kNoKeyMaterial = -2;

// Sends `body`, an answer that must never travel in the clear over plain
// HTTP: in the clear ("text/xml") over HTTPS, else encrypted as SendResponse
// does. Returns 0 when sent; -1 when the encryption failed; kNoKeyMaterial
// when the request did not come over HTTPS and the session lacks a secret or
// a stored credential. Nothing is sent unless the result is 0.
[[nodiscard]] int SendConfidentialResponse(HostRequestHandle handle,
                                           const halden::kel::LocaleString& body);

// Writes `object` with the declaration into a new buffer and sends it with
// SendResponse. Returns 0, or -1 from either step.
[[nodiscard]] int WriteObject(HostRequestHandle handle, authlib::AuthObject* object,
                              bool mayEncrypt);

}  // namespace authsvc

#endif  // HALDEN_AUTHSVC_XMLRESPONSE_H_
