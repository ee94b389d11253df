// The system's trusted root certificates for TLS clients: the OpenSSL default CA bundle (the file
// SSL_CERT_FILE names when it is set), decoded once into certificate objects. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef struct x509_st X509;

namespace Rediduduv::Platform {

class RootCertificates {
public:
    // The bundle's path: SSL_CERT_FILE when set and not empty, else OpenSSL's default file.
    static std::string BundlePath();
    // Appends every PEM certificate of the file to out (the caller frees them with Free);
    // certificate blocks that do not decode are counted in failed and skipped. False when the
    // file cannot be read.
    static bool Load(const std::string& path, std::vector<X509*>& out, int32_t& failed);
    static void Free(std::vector<X509*>& certificates);
};

} // namespace Rediduduv::Platform
