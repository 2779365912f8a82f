// The check of the module's embedded root and CA certificates, done once per start cycle and
// kept until the client stops or a start fails.
#include <cstring>

#include "provider/handshake.h"

HandshakeRootState handshakeRoots = {0, nullptr, nullptr, 0, 0};

namespace {

// One embedded certificate taken apart.
struct EmbeddedParts {
  const uint8_t* tbs = nullptr;
  uint32_t tbsLength = 0;
  const uint8_t* sigAlg = nullptr;
  uint32_t sigAlgLength = 0;
  const uint8_t* signature = nullptr;
  uint32_t signatureLength = 0;
};

// Splits an embedded certificate; 0 or -8.
int SplitEmbedded(const uint8_t* cert, uint32_t length, EmbeddedParts* parts) {
  return Cert_Split(cert, length, &parts->tbs, &parts->tbsLength, &parts->sigAlg,
                    &parts->sigAlgLength, &parts->signature, &parts->signatureLength);
}

// Clears the state to not verified.
void ClearRoots() { std::memset(&handshakeRoots, 0, sizeof(handshakeRoots)); }

// The checks of a root and a CA certificate, filling the state's pointers; 0, -1, -2, -10 or
// -11.
int CheckRootPair(const uint8_t* rootCert, uint32_t rootLength, const uint8_t* caCert,
                  uint32_t caLength) {
  EmbeddedParts root, ca;
  if (SplitEmbedded(rootCert, rootLength, &root) != HS_OK) return HS_FAILED;
  handshakeRoots.rootTbs = root.tbs;
  handshakeRoots.rootTbsLength = root.tbsLength;
  if (SplitEmbedded(caCert, caLength, &ca) != HS_OK) return HS_FAILED;
  handshakeRoots.caTbs = ca.tbs;
  handshakeRoots.caTbsLength = ca.tbsLength;
  if (Cert_CheckTbs(root.tbs, root.tbsLength) != HS_OK ||
      Cert_CheckTbs(ca.tbs, ca.tbsLength) != HS_OK)
    return HS_BAD_ROOT_TBS;
  if (Cert_CheckTbsHeader(root.tbs, root.tbsLength) != HS_OK ||
      Cert_CheckTbsHeader(ca.tbs, ca.tbsLength) != HS_OK)
    return HS_BAD_ROOT_HEADER;
  if (Cert_CheckSignatureAlgorithm(root.sigAlg, root.sigAlgLength, nullptr) != 0 ||
      Cert_CheckSignatureAlgorithm(ca.sigAlg, ca.sigAlgLength, nullptr) != 0)
    return HS_BAD_ROOT_ALG;
  if (Cert_VerifySignature(root.tbs, root.tbsLength, root.tbs, root.tbsLength, root.signature,
                           root.signatureLength) != HS_OK)
    return HS_FAILED;
  if (Cert_VerifySignature(root.tbs, root.tbsLength, ca.tbs, ca.tbsLength, ca.signature,
                           ca.signatureLength) != HS_OK)
    return HS_FAILED;
  return HS_OK;
}

}  // namespace

int Handshake_CheckRootCerts(const uint8_t* rootCert, uint32_t rootLength, const uint8_t* caCert,
                             uint32_t caLength) {
  if (handshakeRoots.rootsVerified != 0) return HS_OK;
  handshakeRoots.rootsVerified = 1;
  int rc = CheckRootPair(rootCert, rootLength, caCert, caLength);
  if (rc != HS_OK) ClearRoots();
  return rc;
}

int Handshake_CheckRoots() {
  return Handshake_CheckRootCerts(EmbeddedRootCert, EmbeddedRootCertLength, EmbeddedCaCert,
                                  EmbeddedCaCertLength);
}

int Handshake_Reset() {
  if (handshakeRoots.rootsVerified == 0) return HS_FAILED;
  ClearRoots();
  return HS_OK;
}
