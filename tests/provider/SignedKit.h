// Signed upgrade kits made at run time: a publisher with its own key and self-signed
// certificate, and enough of a Debian package for the checks.
#pragma once

#include <string>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

// A publisher: its own key and a self-signed certificate.
struct Publisher {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;

    explicit Publisher(const char* name)
    {
        key = EVP_EC_gen("P-256");
        cert = X509_new();
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_NAME* subject = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
        X509_set_issuer_name(cert, subject);
        X509_set_pubkey(cert, key);
        X509_sign(cert, key, EVP_sha256());
    }
    ~Publisher()
    {
        X509_free(cert);
        EVP_PKEY_free(key);
    }

    std::string certificatePem() const
    {
        BIO* out = BIO_new(BIO_s_mem());
        PEM_write_bio_X509(out, cert);
        char* data = nullptr;
        long size = BIO_get_mem_data(out, &data);
        std::string pem(data, static_cast<size_t>(size));
        BIO_free(out);
        return pem;
    }

    // A kit holding `content`: DER SignedData with the content inside, as `openssl cms -sign -nodetach`.
    std::string sign(const std::string& content, unsigned extraFlags = 0) const
    {
        BIO* in = BIO_new_mem_buf(content.data(), static_cast<int>(content.size()));
        CMS_ContentInfo* cms = CMS_sign(cert, key, nullptr, in, CMS_BINARY | extraFlags);
        BIO* out = BIO_new(BIO_s_mem());
        i2d_CMS_bio(out, cms);
        char* data = nullptr;
        long size = BIO_get_mem_data(out, &data);
        std::string der(data, static_cast<size_t>(size));
        BIO_free(out);
        CMS_ContentInfo_free(cms);
        BIO_free(in);
        return der;
    }
};

// Enough of a Debian package for the checks: the ar archive's magic and a body.
inline std::string fakePackage(size_t bodyBytes = 50000)
{
    std::string deb = "!<arch>\ndebian-binary   0           0     0     100644  4         `\n2.0\n";
    for (size_t i = 0; deb.size() < bodyBytes; ++i)
        deb += static_cast<char>('a' + i % 26);
    return deb;
}

// The publisher whose certificate the tests configure, and another key under the same name.
inline const Publisher& thePublisher()
{
    static Publisher publisher("ZAVOLY test publisher");
    return publisher;
}

inline const Publisher& someoneElse()
{
    static Publisher other("ZAVOLY test publisher");
    return other;
}
