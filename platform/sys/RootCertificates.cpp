// RootCertificates: the bundle's path and its PEM blocks decoded one by one, so one bad block
// costs only itself.
#include "platform/sys/RootCertificates.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace Rediduduv::Platform {

// Picks the bundle file, then cuts its text at the PEM markers and hands each slice to OpenSSL
// separately. Load appends objects that the caller owns until Free releases them and empties the
// vector. An environment variable set to an empty string counts as unset.
std::string RootCertificates::BundlePath() {
    const char* fromEnvironment = std::getenv(X509_get_default_cert_file_env());
    if (fromEnvironment && *fromEnvironment)
        return fromEnvironment;
    return X509_get_default_cert_file();
}

bool RootCertificates::Load(const std::string& path, std::vector<X509*>& out, int32_t& failed) {
    failed = 0;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    static const std::string kBegin = "-----BEGIN CERTIFICATE-----";
    static const std::string kEnd = "-----END CERTIFICATE-----";
    size_t pos = 0;
    while ((pos = text.find(kBegin, pos)) != std::string::npos) {
        size_t end = text.find(kEnd, pos + kBegin.size());
        if (end == std::string::npos) {
            ++failed; // a block cut short at the end of the file
            break;
        }
        end += kEnd.size();
        // The memory BIO reads text in place without copying, so text must outlive it. The slice
        // stops right after the end marker, which keeps the next block out of this decode.
        BIO* bio = BIO_new_mem_buf(text.data() + pos, int(end - pos));
        X509* certificate = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
        BIO_free(bio);
        if (certificate)
            out.push_back(certificate);
        else
            ++failed;
        // Moving past the end marker even after a failed decode lets the search go on.
        pos = end;
    }
    return true;
}

void RootCertificates::Free(std::vector<X509*>& certificates) {
    for (X509* certificate : certificates)
        X509_free(certificate);
    certificates.clear();
}

} // namespace Rediduduv::Platform
