// The provider endpoint's forms and HTTPS to the reference server, with certificate authorities
// and server certificates made for each test.
#include <gtest/gtest.h>

#include <memory>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "ProviderFixture.h"
#include "core/oxText.h"

namespace {

TEST(ProviderEndpointText, Forms)
{
    struct Case {
        const char16_t* text;
        bool valid;
        const char16_t* host;
        uint16_t port;
    } cases[] = {
        {u"provider.example", true, u"provider.example", 80},
        {u"provider.example:8080", true, u"provider.example", 8080},
        {u"http://provider.example:81", true, u"provider.example", 81},
        {u"https://provider.example:8443", true, u"https://provider.example", 8443},
        {u"https://provider.example", true, u"https://provider.example", 443},
        {u"https://[::1]:8443", true, u"https://::1", 8443},
        {u"https://provider.example:", false, u"", 0},
        {u"https://provider.example:0", false, u"", 0},
        {u"https://provider.example:65536", false, u"", 0},
        {u"https://provider.example:44x", false, u"", 0},
        {u"https://provider.example/path", false, u"", 0},
        {u"ftp://provider.example", false, u"", 0},
        {u"https://", false, u"", 0},
        {u"user@provider.example", false, u"", 0},
        {u"[::1", false, u"", 0},
    };
    for (const Case& c : cases) {
        // The endpoint starts with marker values, so an invalid form is seen to change nothing.
        // caFile is never altered by parsing, whether the text is valid or not.
        ProviderEndpoint endpoint{u"unchanged", 1, "ca.pem"};
        EXPECT_EQ(parseProviderEndpoint(c.text, endpoint), c.valid) << narrowFromWide(c.text);
        EXPECT_EQ(endpoint.host, c.valid ? c.host : u"unchanged") << narrowFromWide(c.text);
        EXPECT_EQ(endpoint.port, c.valid ? c.port : 1) << narrowFromWide(c.text);
        EXPECT_EQ(endpoint.caFile, "ca.pem");
    }
}

// These deleters let unique_ptr free OpenSSL keys and certificates with OpenSSL's own free
// functions.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// The context names issuer and subject, so extensions that depend on them, such as a subject key
// identifier computed by hash, can be built. X509_add_ext adds a copy, so the local extension is
// freed afterwards. ASSERT_NE in a void helper returns only from this helper, not from the calling
// test.
void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    ASSERT_NE(extension, nullptr) << value;
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for `key` named `name`, signed by the issuer (self-signed without one).
Cert makeCertificate(EVP_PKEY* key, const char* name, X509* issuer, EVP_PKEY* issuerKey, const char* altNames)
{
    Cert cert(X509_new());
    // Version value 2 means an X.509 v3 certificate, which is what allows the extensions added
    // below.
    X509_set_version(cert.get(), 2);
    // The static counter gives each certificate made in the process its own serial number.
    static long serial = 1;
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    // The certificate is valid from 60 seconds before now until 24 hours after.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* subject = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : subject);
    X509* signer = issuer ? issuer : cert.get();
    // altNames picks the kind of certificate. With it, the result is a leaf for server
    // authentication; without it, an authority allowed to sign certificates and revocation lists.
    if (altNames) {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_subject_alt_name, altNames);
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    } else {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    }
    // The certificate is signed with the issuer's key, or with its own key when it is self-signed.
    // A failed signature is reported, but the certificate is returned either way.
    EXPECT_GT(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()), 0);
    return cert;
}

void writePem(const std::string& path, X509* cert, EVP_PKEY* key)
{
    // The file is created or truncated. A certificate, if given, is written before a key. The key
    // is written unencrypted because no cipher is passed.
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    if (cert)
        PEM_write_X509(file, cert);
    if (key)
        PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(file);
}

// An authority of the test's own, which issues server certificates.
struct Authority {
    // key is declared before cert, and members are initialised in declaration order, so key exists
    // when cert's initialiser signs with it.
    Key key{EVP_EC_gen("P-256")};
    Cert cert;
    explicit Authority(const char* name) : cert(makeCertificate(key.get(), name, nullptr, nullptr, nullptr)) {}
};

class Https : public ProviderFixture {
protected:
    // Serves HTTPS with a certificate from `issuer` for `altNames`; the client trusts `trusted`.
    void serve(const Authority& issuer, const char* altNames, const Authority* trusted)
    {
        Key key(EVP_EC_gen("P-256"));
        Cert cert = makeCertificate(key.get(), "provider", issuer.cert.get(), issuer.key.get(), altNames);
        const std::string certFile = (temp_.path() / "server.pem").string();
        const std::string keyFile = (temp_.path() / "server.key").string();
        writePem(certFile, cert.get(), nullptr);
        writePem(keyFile, nullptr, key.get());
        std::string caFile;
        if (trusted) {
            caFile = (temp_.path() / "ca.pem").string();
            writePem(caFile, trusted->cert.get(), nullptr);
        }
        server_.reset();
        startServer("", {"--cert", certFile, "--key", keyFile});
        setProviderEndpoint({u"https://127.0.0.1", port_, caFile});
    }

    // A rate lookup through the endpoint as the phone makes it.
    int lookup(_rateinfo_t& rate)
    {
        ProviderEndpoint endpoint = providerEndpoint();
        _sipserveraccount_t account{};
        return lookupRate(account, endpoint.host.c_str(), endpoint.port, u"home2/unregserviceaccess.php", u"4530123456", rate);
    }

    // Both authorities are made fresh for each test. The client is only ever given ours to trust.
    Authority ours{"ZAVOLY test authority"};
    Authority other{"Some other authority"};
};

TEST_F(Https, VerifiedServerAnswers)
{
    serve(ours, "IP:127.0.0.1", &ours);
    _rateinfo_t rate{};
    ASSERT_EQ(lookup(rate), 0);
    EXPECT_EQ(rate.network_type, 2);
    EXPECT_DOUBLE_EQ(double{rate.rate}, 0.052);

    // Provisioning over the same endpoint, and the service knows the exchange came in.
    zavolyAuth auth(u"ZAVOLY", providerEndpoint().host.c_str(), port_, u"/secretservice.php");
    _sipserveraccount_t account{};
    ZavolyServiceList services;
    ASSERT_EQ(auth.provision(account, services, nullptr), 0);
    EXPECT_EQ(account.provisioned, 1);
    EXPECT_NE(get(u"/admin/requests").find("/secretservice.php?ver="), std::string::npos);
}

TEST_F(Https, UnverifiedServersAreRefused)
{
    struct Case {
        const char* what;
        bool issuedByOurs;
        const char* altNames;
        bool pinned;
    } cases[] = {
        {"a certificate of another authority", false, "IP:127.0.0.1", true},
        {"a certificate for another host", true, "DNS:provider.example", true},
        {"an authority the system does not know", true, "IP:127.0.0.1", false},
    };
    for (const Case& c : cases) {
        serve(c.issuedByOurs ? ours : other, c.altNames, c.pinned ? &ours : nullptr);
        // rate starts at network type 1, so the refused exchange is seen to leave the record
        // alone.
        _rateinfo_t rate{1, 0.5, 9};
        // All three refusals give the same result, 12175, whatever their cause.
        EXPECT_EQ(lookup(rate), 12175) << c.what;
        EXPECT_EQ(rate.network_type, 1) << c.what;
    }
}

// Plain HTTP stays the default; an https endpoint never falls back to it.
TEST_F(Https, PlainServerIsNotTakenForASecureOne)
{
    startServer();
    HttpSession* session = nullptr;
    // An https host pointed at the plain server must fail rather than fall back to plain HTTP, and
    // no document may come of it.
    ASSERT_EQ(httpOpen((u"https://127.0.0.1"), port_, &session), 0);
    xmlDocPtr doc = nullptr;
    EXPECT_NE(httpGetXml(u"/home2/unregserviceaccess.php?service=getrate&destnumber=4512", u"GET", session, &doc), 0);
    EXPECT_EQ(doc, nullptr);
    httpClose(session);
}

}  // namespace
