// The user key and provisioning against the reference provider server.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "ProviderFixture.h"
#include "core/oxText.h"
#include "provider/KeyStore.h"

namespace {

std::u16string text(const char16_t* field) { return std::u16string(wideView(field)); }

// A copy of entry i: a 333-byte record in the list lies at an odd address every second entry.
_zavolyservice_t entry(const ZavolyServiceList& list, int i)
{
    _zavolyservice_t s{};
    list.get(i, s);
    return s;
}

std::string pkiOf(zavolyAuth& auth)
{
    oxBlob blob;
    EXPECT_EQ(auth.exportPublicKey(blob), 0);
    return blob.size() ? reinterpret_cast<const char*>(blob.data()) : "";
}

// The records provisioning fills, compared whole.
struct Records {
    _sipserveraccount_t account{};
    ZavolyServiceList services;
    _versioninfo_t version{};

    bool sameAs(const Records& other) const
    {
        if (std::memcmp(&account, &other.account, sizeof account) || std::memcmp(&version, &other.version, sizeof version) ||
            services.count() != other.services.count())
            return false;
        for (int i = 0; i < services.count(); ++i)
            if (std::memcmp(services.item(i), other.services.item(i), sizeof(_zavolyservice_t)))
                return false;
        return true;
    }
    void copyFrom(const Records& other)
    {
        account = other.account;
        version = other.version;
        services.clear();
        for (int i = 0; i < other.services.count(); ++i)
            services.add(*other.services.item(i));
    }
};

class Provisioning : public ProviderFixture {
protected:
    int provision(Records& r, oxLockBase* lock = nullptr)
    {
        zavolyAuth a = auth();
        return a.provision(r.account, r.services, &r.version, lock);
    }
    std::string keyFile() const { return keyStorePath(u"ZAVOLY"); }
};

TEST_F(Provisioning, FirstCreatesTheKeyNextReusesItRemoveDeletesIt)
{
    startServer();
    Records r;
    ASSERT_EQ(provision(r), 0);
    EXPECT_EQ(r.version.new_key, 1);
    EXPECT_EQ(text(r.account.username), u"1001");
    EXPECT_EQ(text(r.account.password), u"demo-1001");
    EXPECT_EQ(text(r.account.domain), u"127.0.0.1:5070");
    EXPECT_EQ(text(r.account.registration_server), u"127.0.0.1:5070");
    EXPECT_EQ(text(r.account.credit), u"12.5000");
    EXPECT_EQ(text(r.account.international_dialing_prefix), u"00");
    EXPECT_EQ(text(r.account.web_signup_url), u"http://127.0.0.1:" + wideFromNarrow(std::to_string(port_)) + u"/signup.php");
    EXPECT_EQ(r.account.provisioned, 1);
    ASSERT_EQ(r.services.count(), 4);
    EXPECT_EQ(text(entry(r.services, 0).name), u"My account");
    EXPECT_EQ(entry(r.services, 0).width, 480);
    EXPECT_EQ(int32_t{entry(r.services, 2).post_proc}, 2);
    EXPECT_EQ(entry(r.services, 3).enabled, 0);
    EXPECT_EQ(text(r.version.version), u"1.2.1.3");
    EXPECT_EQ(text(r.version.version_url), u"/download/zavolySetup.msi");

    struct stat info{};
    ASSERT_EQ(::stat(keyFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(std::filesystem::path(keyFile()).parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    r.version.new_key = 5;
    ASSERT_EQ(provision(r), 0);
    EXPECT_EQ(r.version.new_key, 0);
    EXPECT_EQ(text(r.account.username), u"1001");  // the same key is the same user

    zavolyAuth a = auth();
    EXPECT_EQ(a.removeKey(), 0);
    EXPECT_FALSE(std::filesystem::exists(keyFile()));
    EXPECT_EQ(a.removeKey(), static_cast<int>(0x80090016u));
    oxBlob none;
    EXPECT_EQ(a.exportPublicKey(none), static_cast<int>(0x80090016u));

    ASSERT_EQ(provision(r), 0);
    EXPECT_EQ(r.version.new_key, 1);
    EXPECT_EQ(text(r.account.username), u"1002");  // a new key is a new user
}

// Folders an older version left open to others are closed before a key goes in.
TEST_F(Provisioning, KeyFoldersAreTightened)
{
    const std::filesystem::path keys = std::filesystem::path(keyFile()).parent_path();
    std::filesystem::create_directories(keys);
    for (const auto& folder : {keys.parent_path(), keys})
        ::chmod(folder.c_str(), 0755);
    ASSERT_EQ(auth().createKey(), 0);
    for (const auto& folder : {keys.parent_path(), keys}) {
        struct stat info{};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
}

TEST_F(Provisioning, PkiTextIsTheEncodedPublicKey)
{
    zavolyAuth a = auth();
    ASSERT_EQ(a.createKey(), 0);
    EXPECT_EQ(a.createKey(), static_cast<int>(0x8009000Fu));
    std::string pki = pkiOf(a);
    ASSERT_FALSE(pki.empty());
    EXPECT_EQ(pki.find_first_of("+/="), std::string::npos);

    // Undo the form encoding and base64: a DER SubjectPublicKeyInfo of a 2048-bit RSA key.
    std::string base64;
    for (size_t i = 0; i < pki.size(); ++i) {
        if (pki[i] == '%') {
            base64 += static_cast<char>(std::stoi(pki.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            base64 += pki[i];
        }
    }
    std::string der(base64.size(), '\0');
    uint32_t size = static_cast<uint32_t>(der.size());
    ASSERT_EQ(base64Decode(base64.data(), static_cast<uint32_t>(base64.size()), reinterpret_cast<unsigned char*>(der.data()), &size), 0);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, size);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(EVP_PKEY_get_base_id(key), EVP_PKEY_RSA);
    EXPECT_EQ(EVP_PKEY_get_bits(key), 2048);
    EVP_PKEY_free(key);
    EXPECT_EQ(pkiOf(a), pki);  // the same key every time
}

TEST_F(Provisioning, ContainerNamesCannotLeaveTheStore)
{
    for (const char16_t* name : {u"", u"../ZAVOLY", u"a/b", u".ZAVOLY", u"ZAV OLY", u"Z\u00c6"}) {
        zavolyAuth a(name, u"127.0.0.1", 80, u"/secretservice.php");
        EXPECT_EQ(a.createKey(), 87);
        EXPECT_EQ(a.removeKey(), 87);
    }
    EXPECT_FALSE(std::filesystem::exists(temp_.path() / "data" / "zavoly"));
}

// Encrypts chunks of `plain` to the user's public key as the provider does.
std::vector<std::string> providerBlocks(const std::string& plain)
{
    EVP_PKEY* key = nullptr;
    EXPECT_EQ(keyStoreLoad(u"ZAVOLY", &key), 0);
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_encrypt_init(context);
    EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING);
    size_t k = static_cast<size_t>(EVP_PKEY_get_size(key));
    std::vector<std::string> blocks;
    for (size_t at = 0; at < plain.size(); at += k - 11) {
        std::string block(k, '\0');
        size_t length = k;
        EVP_PKEY_encrypt(context, reinterpret_cast<unsigned char*>(block.data()), &length,
                         reinterpret_cast<const unsigned char*>(plain.data() + at), std::min(k - 11, plain.size() - at));
        blocks.push_back(block);
    }
    EVP_PKEY_CTX_free(context);
    EVP_PKEY_free(key);
    return blocks;
}

TEST_F(Provisioning, DecryptsBlocksWrittenLastChunkFirst)
{
    ASSERT_EQ(auth().createKey(), 0);
    std::string plain;
    for (int i = 0; plain.size() < 600; ++i)
        plain += "<chunk n=\"" + std::to_string(i) + "\"/>";
    std::vector<std::string> blocks = providerBlocks(plain);
    ASSERT_EQ(blocks.size(), 3u);

    std::string wire = blocks[2] + blocks[1] + blocks[0];
    std::string out;
    ASSERT_EQ(decryptWithUserKey(u"ZAVOLY", reinterpret_cast<unsigned char*>(wire.data()), static_cast<uint32_t>(wire.size()), out), 0);
    EXPECT_EQ(out, plain);

    std::string misordered = blocks[0] + blocks[1] + blocks[2];
    ASSERT_EQ(decryptWithUserKey(u"ZAVOLY", reinterpret_cast<unsigned char*>(misordered.data()), static_cast<uint32_t>(misordered.size()), out), 0);
    EXPECT_NE(out, plain);

    std::string damaged = blocks[1] + blocks[0];
    damaged[300] ^= 0x55;
    EXPECT_EQ(decryptWithUserKey(u"ZAVOLY", reinterpret_cast<unsigned char*>(damaged.data()), static_cast<uint32_t>(damaged.size()), out),
              static_cast<int>(0x80090005u));
    EXPECT_TRUE(out.empty());
    std::string shortened = blocks[0].substr(1);
    EXPECT_EQ(decryptWithUserKey(u"ZAVOLY", reinterpret_cast<unsigned char*>(shortened.data()), static_cast<uint32_t>(shortened.size()), out),
              static_cast<int>(0x80090005u));
    EXPECT_EQ(decryptWithUserKey(u"ZAVOLY", nullptr, 0, out), 0);
    EXPECT_EQ(decryptWithUserKey(u"NOBODY", nullptr, 0, out), static_cast<int>(0x80090016u));
}

TEST_F(Provisioning, TheServerAnswersInSeveralBlocks)
{
    startServer();
    zavolyAuth a = auth();
    ASSERT_EQ(a.createKey(), 0);
    HttpSession* session = nullptr;
    ASSERT_EQ(httpOpen(u"127.0.0.1", port_, &session), 0);
    xmlDocPtr outer = nullptr;
    std::u16string query = u"/secretservice.php?ver=1.2.1.3&pki=" + wideFromNarrow(pkiOf(a));
    ASSERT_EQ(httpGetXml(query.c_str(), u"GET", session, &outer), 0);
    httpClose(session);
    ASSERT_NE(outer, nullptr);
    xmlChar* base64 = xmlNodeGetContent(xmlDocGetRootElement(outer));
    size_t bytes = std::strlen(reinterpret_cast<char*>(base64)) / 4 * 3;
    xmlFree(base64);
    xmlFreeDoc(outer);
    EXPECT_GE(bytes / 256, 3u);

    Records r;
    ASSERT_EQ(provision(r), 0);
    EXPECT_EQ(text(r.version.version_text), u"ZAVOLY 1.2.1.3 is the newest version.");  // the last chunk's field
}

TEST_F(Provisioning, FailuresChangeNoRecord)
{
    startServer();
    Records r;
    ASSERT_EQ(provision(r), 0);
    Records before;
    before.copyFrom(r);
    struct Case {
        const char16_t* misbehaviour;
        int result;
    } cases[] = {
        {u"mode=failure", 1168},
        {u"mode=no-result", 1168},
        {u"mode=no-response", 1168},
        {u"mode=content-type", 13},
        {u"mode=no-text", 87},
        {u"mode=not-xml", 87},
        {u"mode=bad-length", static_cast<int>(0x80090005u)},
        {u"mode=garbage", static_cast<int>(0x80090005u)},
        {u"mode=huge", 14},
        {u"mode=deep", 87},
    };
    for (const Case& c : cases) {
        misbehave(c.misbehaviour);
        EXPECT_EQ(provision(r), c.result) << std::string(c.misbehaviour, c.misbehaviour + std::char_traits<char16_t>::length(c.misbehaviour));
        EXPECT_TRUE(r.sameAs(before));
    }
    ASSERT_EQ(provision(r), 0);  // the server behaves again
}

TEST_F(Provisioning, OversizedFieldsAreCut)
{
    std::string services;
    for (int i = 0; i < 12; ++i)
        services += "<service><name>" + std::string(40, static_cast<char>('a' + i)) + "</name><url>{base}/" + std::string(200, 'u') +
                    "</url><size>480x320</size><enabled>1</enabled></service>";
    startServer(writeData("<provider><account><username>" + std::string(100, 'n') + "</username><domain>" + std::string(200, 'd') +
                          "</domain><credit>" + std::string(50, '9') + "</credit></account><services>" + services +
                          "</services><version><version_text>" + std::string(1000, 't') + "</version_text></version></provider>"));
    Records r;
    ASSERT_EQ(provision(r), 0);
    EXPECT_EQ(text(r.account.username), std::u16string(31, u'n'));
    EXPECT_EQ(text(r.account.domain), std::u16string(127, u'd'));
    EXPECT_EQ(text(r.account.credit), std::u16string(15, u'9'));
    ASSERT_EQ(r.services.count(), 10);
    EXPECT_EQ(text(entry(r.services, 9).name), std::u16string(31, u'j'));
    EXPECT_EQ(wideLength(entry(r.services, 0).url), 127u);
    EXPECT_EQ(text(r.version.version_text), std::u16string(255, u't'));
}

TEST_F(Provisioning, BrokenKeyContainerIsReportedAndKept)
{
    startServer();
    ASSERT_EQ(auth().createKey(), 0);
    std::string broken = "-----BEGIN PRIVATE KEY-----\nnot a key\n-----END PRIVATE KEY-----\n";
    TempDir::write(keyFile(), broken);
    Records r;
    EXPECT_EQ(provision(r), static_cast<int>(0x8009000Fu));
    oxBlob pki;
    EXPECT_EQ(auth().exportPublicKey(pki), static_cast<int>(0x8009000Du));
    EXPECT_EQ(TempDir::read(keyFile()), broken);
    EXPECT_EQ(r.account.provisioned, 0);
}

// Counts how often the records lock is taken.
class CountingLock : public oxLockBase {
public:
    void enter() override { ++entered; }
    void leave() override { ++left; }
    std::atomic<int> entered{0};
    std::atomic<int> left{0};
};

TEST_F(Provisioning, TheExchangeHoldsNoLockOfTheRecords)
{
    startServer();
    Records r;
    CountingLock lock;
    ASSERT_EQ(provision(r, &lock), 0);
    EXPECT_EQ(lock.entered, 1);
    EXPECT_EQ(lock.left, 1);

    misbehave(u"mode=slow&param=600000");
    std::atomic<int> result{-1};
    std::thread worker([&] { result = provision(r, &lock); });
    EXPECT_TRUE(waitUntil([&] {
        std::string seen = get(u"/admin/requests");
        return std::count(seen.begin(), seen.end(), '\n') > 0 &&
               seen.find("/secretservice.php", seen.find("/admin/misbehave")) != std::string::npos;
    }, std::chrono::seconds(60)));
    EXPECT_EQ(lock.entered, 1);  // the exchange is under way and the lock is free
    server_->stop();  // ends the wait; the answer may still come
    worker.join();
    EXPECT_EQ(lock.entered, result == 0 ? 2 : 1);
    EXPECT_EQ(lock.left, lock.entered);
}

TEST_F(Provisioning, StatusReportsNeedTheKeyAndReachTheServer)
{
    startServer();
    zavolyAuth a = auth();
    EXPECT_EQ(a.report(u"sipstatus=200"), static_cast<int>(0x80090016u));
    EXPECT_FALSE(std::filesystem::exists(keyFile()));  // a report never creates the key
    ASSERT_EQ(a.createKey(), 0);
    EXPECT_EQ(a.report(u"sipstatus=200"), 0);
    EXPECT_EQ(a.report(u"sipstatus=503"), 0);
    EXPECT_EQ(get(u"/admin/reports"), "sipstatus=200 ver=1.2.1.3 key=valid\nsipstatus=503 ver=1.2.1.3 key=valid\n");
    EXPECT_EQ(TempDir::read(temp_.path() / "reports.txt"), get(u"/admin/reports"));
}

}  // namespace
