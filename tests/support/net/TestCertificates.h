// TestCertificates: a certificate authority and server certificates made at test time with
// OpenSSL, written as PEM files into a folder, for TLS tests against the loopback server.
#pragma once

#include <string>

namespace Rediduduv {
namespace Test {

struct TestCertificates {
    std::string caFile;         // the authority's certificate
    std::string serverChain;    // a server certificate for 127.0.0.1 and localhost, signed by it
    std::string wrongHostChain; // signed by it too, for the name "elsewhere.invalid" only
    std::string keyFile;        // the private key of both server certificates
};

// Writes the files into folder (which must exist); false when any step fails.
bool MakeTestCertificates(const std::string& folder, TestCertificates& out);

} // namespace Test
} // namespace Rediduduv
