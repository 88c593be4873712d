#include "authsvc/XmlResponse.h"

#include <cstring>

#include "authsvc/Base64.h"
#include "authsvc/PayloadCipher.h"
#include "authsvc/RequestInputs.h"
#include "authsvc/SessionCredentials.h"
#include "authsvc/authlib/AuthObject.h"
#include "foundation/Memory.h"
#include "foundation/SafeInteger.h"
#include "foundation/Status.h"

namespace authsvc {

namespace {

constexpr char kParamsHeader[] = "X-HALDEN-AUTH-PARAMS";
constexpr char kXmlMimeType[] = "text/xml";

// A Malloc block handed out by the payload operations; freed when it goes.
struct FreedBlock {
  FreedBlock(const FreedBlock&) = delete;
  FreedBlock& operator=(const FreedBlock&) = delete;
  FreedBlock() = default;
  ~FreedBlock() { halden::kel::Free(p); }
  void* p = nullptr;
};

}  // namespace

int WriteXml(authlib::AuthObject* object, halden::kel::LocaleString& buffer, bool withDeclaration) {
  const uint32_t old = buffer.Length();
  try {
    char* query = nullptr;
    const uint32_t n = object->Serialize(&query, nullptr);
    uint32_t length = halden::kel::SafeInteger::Add(old, n);
    if (withDeclaration) length = halden::kel::SafeInteger::Add(length, kXmlDeclarationLength);
    // Exactly the room needed: the growth rule of Resize would double it.
    buffer.Reserve(length);
    buffer.Resize(length);
    char* cursor = buffer.Begin() + old;
    if (withDeclaration) {
      std::memcpy(cursor, kXmlDeclaration, kXmlDeclarationLength);
      cursor += kXmlDeclarationLength;
    }
    object->Serialize(&cursor, buffer.End());
  } catch (...) {
    // Cut back without a refit: shrinking in place cannot fail, so nothing
    // leaves this handler.
    buffer.Resize(old, '\0', false);
    return -1;
  }
  return 0;
}

namespace {

// The plain form: "text/xml" and the body as it stands.
void SendPlain(HostRequestHandle handle, const halden::kel::LocaleString& body) {
  (void)SetHTTPResponseMimeType_C_REST_HALDEN_VELO_(handle, kXmlMimeType);
  (void)WriteOutput_C_REST_HALDEN_VELO_(handle, body.CStr(), body.Length());
}

// The encrypted form with usable key material: 0 sent, -1 nothing sent.
int SendEncrypted(HostRequestHandle handle, const halden::kel::LocaleString& body,
                  const SessionKeys& keys) {
  halden::kel::Status status;
  FreedBlock cipher;
  size_t cipherLength = 0;
  FreedBlock nonce;
  size_t nonceLength = 0;
  EncryptPayload(keys.secret, keys.secretLength, keys.credential, keys.credentialLength,
                 body.CStr(), body.Length(), &cipher.p, &cipherLength, &nonce.p, &nonceLength,
                 status);
  if (status.Failed()) return -1;

  // "x=" and the 16 nonce bytes as 24 characters of standard base64.
  char value[2 + 24 + 1] = {'x', '='};
  const char* n = static_cast<const char*>(nonce.p);
  if (Base64EncodeRange(n, n + nonceLength, value + 2, value + sizeof value - 1, false) != 0) {
    return -1;
  }
  value[sizeof value - 1] = '\0';
  (void)SetHTTPHeaderNameValue_C_REST_HALDEN_VELO_(handle, kParamsHeader, value);
  (void)WriteOutput_C_REST_HALDEN_VELO_(handle, cipher.p, static_cast<unsigned>(cipherLength));
  return 0;
}

}  // namespace

int SendResponse(HostRequestHandle handle, const halden::kel::LocaleString& body, bool mayEncrypt) {
  SessionKeys keys;
  // The key material matters only for an answer that may go encrypted.
  if (mayEncrypt && !IsHttpsRequest(handle)) keys.Fetch(handle);
  if (!keys.Usable()) {
    SendPlain(handle, body);
    return 0;
  }
  return SendEncrypted(handle, body, keys);
}

int SendConfidentialResponse(HostRequestHandle handle, const halden::kel::LocaleString& body) {
  if (IsHttpsRequest(handle)) {
    SendPlain(handle, body);
    return 0;
  }
  SessionKeys keys;
  keys.Fetch(handle);
  if (!keys.Usable()) return kNoKeyMaterial;
  return SendEncrypted(handle, body, keys);
}

int WriteObject(HostRequestHandle handle, authlib::AuthObject* object, bool mayEncrypt) {
  halden::kel::LocaleString buffer;
  const int written = WriteXml(object, buffer, true);
  if (written != 0) return written;
  return SendResponse(handle, buffer, mayEncrypt);
}

}  // namespace authsvc
