/*
 * Generates a throwaway certificate authority and a server certificate signed by it with OpenSSL,
 * and returns all three as PEM text. It also writes text to temporary files that are deleted on
 * destruction. Keys and certificates are held in unique_ptrs with OpenSSL deleters, so they are
 * freed when Check throws partway through.
 */
#include "tests/support/https/TestCertificates.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

namespace tdtest {

namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using CertPtr = std::unique_ptr<X509, CertDeleter>;

// Turns each OpenSSL failure into a std::runtime_error that names the failed step.
void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

KeyPtr MakeKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "EC key generation");
    return key;
}

void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    Check(extension != nullptr, "extension");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

// With a null issuer the certificate is self-signed as a CA; otherwise it is a server leaf signed
// with issuerKey. The version value 2 means X.509 v3, which the extensions need.
CertPtr MakeCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer,
                        EVP_PKEY* issuerKey, long serial) {
    CertPtr certificate(X509_new());
    Check(certificate != nullptr, "X509_new");
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    // Valid from one hour before now until one day after, so a client whose clock runs slightly
    // behind still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    X509* signer = issuer != nullptr ? issuer : certificate.get();
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(signer));
    // The subject key identifier is added first; for the leaf, the authority key identifier with
    // keyid:always copies the issuer's identifier, which the CA got the same way.
    AddExtension(certificate.get(), signer, NID_subject_key_identifier, "hash");
    if (issuer == nullptr) {
        AddExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(certificate.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(certificate.get(), signer, NID_authority_key_identifier, "keyid:always");
        AddExtension(certificate.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(certificate.get(), signer, NID_key_usage,
                     "critical,digitalSignature,keyEncipherment");
        AddExtension(certificate.get(), signer, NID_ext_key_usage, "serverAuth");
        AddExtension(certificate.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    }
    Check(X509_sign(certificate.get(), issuerKey, EVP_sha256()) > 0, "X509_sign");
    return certificate;
}

std::string ToPem(X509* certificate) {
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
    Check(PEM_write_bio_X509(bio.get(), certificate) == 1, "PEM_write_bio_X509");
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // The memory BIO's data is not NUL-terminated, so the length from BIO_get_mem_data bounds the
    // copy.
    return std::string(data, static_cast<size_t>(length));
}

std::string ToPem(EVP_PKEY* key) {
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
    Check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "PEM_write_bio_PrivateKey");
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(length));
}

}  // namespace

TestCertificates TestCertificates::Create(const std::string& caName) {
    KeyPtr caKey = MakeKey();
    CertPtr ca = MakeCertificate(caKey.get(), caName, nullptr, caKey.get(), 1);
    KeyPtr serverKey = MakeKey();
    CertPtr server = MakeCertificate(serverKey.get(), "localhost", ca.get(), caKey.get(), 2);
    TestCertificates out;
    out.caCertificatePem = ToPem(ca.get());
    // The server PEM holds the chain, leaf first and then the CA, in the order
    // use_certificate_chain reads it.
    out.serverCertificatePem = ToPem(server.get()) + out.caCertificatePem;
    out.serverKeyPem = ToPem(serverKey.get());
    return out;
}

TemporaryFile::TemporaryFile(const std::string& prefix, const std::string& contents) {
    const char* folder = std::getenv("TMPDIR");
    std::string pattern =
        std::string(folder != nullptr ? folder : "/tmp") + "/" + prefix + "XXXXXX";
    // mkstemp fills in the XXXXXX in place and creates the file exclusively, so pattern becomes
    // the file's path.
    const int fd = ::mkstemp(pattern.data());
    Check(fd >= 0, "mkstemp");
    size_t written = 0;
    // Loops because write may write less than asked; a zero or failed write stops the loop, and
    // the check below then throws.
    while (written < contents.size()) {
        const ssize_t n = ::write(fd, contents.data() + written, contents.size() - written);
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    ::close(fd);
    Check(written == contents.size(), "write");
    path_ = pattern;
}

TemporaryFile::~TemporaryFile() {
    // Errors from removing the file are ignored.
    std::remove(path_.c_str());
}

}  // namespace tdtest
