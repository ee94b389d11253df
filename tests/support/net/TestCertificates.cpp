// TestCertificates: EC keys, a self-signed authority with the CA constraint, and leaf
// certificates with subject alternative names, all through OpenSSL's own API.
#include "support/net/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>

namespace Rediduduv {
namespace Test {

namespace {

// Value is text in OpenSSL's extension configuration syntax, such as "CA:FALSE". The context names
// the issuer and the subject because "hash" and "keyid" hold no data themselves: OpenSSL computes
// them from those two certificates.
bool CertAddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        return false;
    // X509_add_ext stores its own copy, so the extension is freed here whether or not adding
    // worked; -1 appends it after those already present.
    bool ok = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return ok;
}

// Builds and signs one certificate, which the caller must free; null on failure. A null issuer
// makes it self-signed: it then names itself as issuer and is signed with its own key.
X509* CertMake(EVP_PKEY* key, const char* commonName, long serial, X509* issuer, EVP_PKEY* issuerKey,
               bool authority, const char* altNames) {
    X509* certificate = X509_new();
    if (!certificate)
        return nullptr;
    // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    // Valid from an hour ago, so a slightly slow clock still accepts it, until 30 days ahead
    // (2,592,000 seconds).
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 3600L * 24 * 30);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    X509_set_issuer_name(certificate, issuer ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer ? issuer : certificate;
    // The public key must already be set, since "hash" digests it. "keyid" copies the issuer's
    // subject key identifier, so it is added only when there is a separate issuer, which got its
    // identifier when it was made here.
    bool ok = CertAddExtension(certificate, signer, NID_basic_constraints,
                               authority ? "critical,CA:TRUE" : "CA:FALSE") &&
              CertAddExtension(certificate, signer, NID_key_usage,
                               authority ? "critical,keyCertSign,cRLSign" : "digitalSignature") &&
              CertAddExtension(certificate, signer, NID_subject_key_identifier, "hash") &&
              (!issuer || CertAddExtension(certificate, signer, NID_authority_key_identifier, "keyid")) &&
              (!altNames || CertAddExtension(certificate, signer, NID_subject_alt_name, altNames));
    // Signing comes last because the signature covers every field and extension set above.
    if (!ok || X509_sign(certificate, issuerKey ? issuerKey : key, EVP_sha256()) <= 0) {
        X509_free(certificate);
        return nullptr;
    }
    return certificate;
}

// Writes first, then second if given. For a server chain the server's own certificate has to come
// before its issuer.
bool CertWrite(const std::string& path, X509* first, X509* second) {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = PEM_write_X509(file, first) == 1 && (!second || PEM_write_X509(file, second) == 1);
    // fclose stands on the left so that it runs even after a failed write; its result counts
    // because buffered data may reach the disk only then.
    return fclose(file) == 0 && ok;
}

} // namespace

// The paths in out are filled in even when false is returned, so only the result tells whether the
// files are complete.
bool MakeTestCertificates(const std::string& folder, TestCertificates& out) {
    EVP_PKEY* caKey = EVP_EC_gen("P-256");
    EVP_PKEY* serverKey = EVP_EC_gen("P-256");
    X509* ca =
        caKey ? CertMake(caKey, "Loopback Test Authority", 1, nullptr, nullptr, true, nullptr) : nullptr;
    X509* server = ca && serverKey
                       ? CertMake(serverKey, "127.0.0.1", 2, ca, caKey, false, "IP:127.0.0.1,DNS:localhost")
                       : nullptr;
    // Reuses serverKey, so one key file serves both chains; the serial differs because an issuer
    // must not repeat one.
    X509* wrong = ca && serverKey
                      ? CertMake(serverKey, "elsewhere.invalid", 3, ca, caKey, false, "DNS:elsewhere.invalid")
                      : nullptr;
    out.caFile = folder + "/ca.pem";
    out.serverChain = folder + "/server.pem";
    out.wrongHostChain = folder + "/wrong-host.pem";
    out.keyFile = folder + "/server.key";
    bool ok = server && wrong && CertWrite(out.caFile, ca, nullptr) &&
              CertWrite(out.serverChain, server, ca) && CertWrite(out.wrongHostChain, wrong, ca);
    if (ok) {
        FILE* file = fopen(out.keyFile.c_str(), "wb");
        // No cipher and no passphrase: the key is written unencrypted, so a server can load it
        // without a prompt.
        ok = file && PEM_write_PrivateKey(file, serverKey, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        if (file)
            ok = fclose(file) == 0 && ok;
    }
    // A failed step leaves null pointers behind, and these free functions accept null, so success
    // and failure share this one exit.
    X509_free(wrong);
    X509_free(server);
    X509_free(ca);
    EVP_PKEY_free(serverKey);
    EVP_PKEY_free(caKey);
    return ok;
}

} // namespace Test
} // namespace Rediduduv
