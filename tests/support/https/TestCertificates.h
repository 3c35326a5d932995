// Certificates made at test time with OpenSSL: a test CA and a server
// certificate for 127.0.0.1 and localhost signed by it. Nothing is committed;
// the CA's PEM goes to a temporary file that the client under test trusts.
#pragma once

#include <string>

namespace tdtest {

struct TestCertificates {
    std::string caCertificatePem;
    std::string serverCertificatePem;  // the server certificate, then the CA
    std::string serverKeyPem;

    // A fresh CA named `caName` (EC P-256, SHA-256) and a server certificate
    // for IP 127.0.0.1 and DNS localhost, valid from an hour ago for a day.
    // Throws std::runtime_error when OpenSSL fails.
    static TestCertificates Create(const std::string& caName = "Tarvek Test CA");
};

// A file in the temporary folder, removed when the object goes.
class TemporaryFile {
public:
    TemporaryFile(const std::string& prefix, const std::string& contents);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& GetPath() const { return path_; }

private:
    std::string path_;
};

}  // namespace tdtest
