// The reference provider server's own duties that the client tests do not reach: its command line
// and the service pages the web view posts the user key to.
#include <gtest/gtest.h>

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <memory>
#include <sys/wait.h>
#include <unistd.h>
#include <string>

#include "ChildProcess.h"

namespace {

// Starts the reference server for each test and connects a client to the port the server reports.
class ProviderServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ChildProcess::Options options;
        options.captureOutput = true;
        // The server's stdout is captured because it announces its port there.
        server_ = std::make_unique<ChildProcess>(std::vector<std::string>{ZAVOLY_PROVIDER_SERVER, "--data", ZAVOLY_SAMPLE_DATA, "--parent", std::to_string(getpid())}, options);
        std::string line;
        // The first line the server prints is its port; 30 s bounds a slow start.
        ASSERT_TRUE(server_->readLine(line, std::chrono::seconds(30)));
        // std::stoi throws on a line that is not a number, which fails the test.
        port_ = std::stoi(line);
        ASSERT_GT(port_, 0);
        client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
    }
    // The pages are expected to embed this absolute base address in their links.
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<httplib::Client> client_;
    int port_ = 0;
};

TEST_F(ProviderServer, ServicePagesTakeThePostedKeyAndOfferTheirAddresses)
{
    // An unknown key still gets a 200 HTML page, marked as having no key, whose links carry the
    // server's absolute address.
    auto page = client_->Post("/services/account.php", "pki=not-a-known-key", "application/x-www-form-urlencoded");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->get_header_value("Content-Type").find("text/html"), std::string::npos);
    EXPECT_NE(page->body.find("Account (no key)"), std::string::npos);
    EXPECT_NE(page->body.find("href=\"" + base() + "/services/account.php?size=640x480\""), std::string::npos);
    EXPECT_NE(page->body.find("href=\"" + base() + "/services/account.php?page=logout\""), std::string::npos);

    auto resized = client_->Get("/services/account.php?size=640x480");
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->status, 200);
    // An unknown service page answers 404, while a known page with a query answers 200.
    auto missing = client_->Get("/services/none.php");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
}

// The form-encoded base64 of a new RSA key's DER SubjectPublicKeyInfo, as the phone sends it.
std::string newPki()
{
    // A fresh key each run means the provisioning below always meets a key the server has not
    // seen.
    EVP_PKEY* key = EVP_RSA_gen(1024);
    unsigned char* der = nullptr;
    int length = i2d_PUBKEY(key, &der);
    // Base64 gives 4 characters per 3 bytes, rounded up, plus 1 for the NUL that EVP_EncodeBlock
    // writes; a 162-byte DER gives 4 × 54 + 1 = 217, and the resize to the returned count drops
    // the NUL.
    std::string base64(4 * ((length + 2) / 3) + 1, '\0');
    base64.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), der, length));
    OPENSSL_free(der);
    EVP_PKEY_free(key);
    std::string encoded;
    for (char c : base64)
        encoded += c == '+' ? "%2B" : c == '/' ? "%2F" : c == '=' ? "%3D" : std::string(1, c);
    return encoded;
}

TEST_F(ProviderServer, ServicePageShowsTheAccountOfAProvisionedKey)
{
    std::string pki = newPki();
    // Provisioning is a GET carrying the version and the key, and it answers XML; afterwards the
    // same key posted to a service page must show the account and the balance the sample data
    // holds.
    auto provisioning = client_->Get(("/secretservice.php?ver=1.2.1.3&pki=" + pki).c_str());
    ASSERT_TRUE(provisioning);
    EXPECT_NE(provisioning->get_header_value("Content-Type").find("text/xml"), std::string::npos);
    auto page = client_->Post("/services/credit.php", "pki=" + pki, "application/x-www-form-urlencoded");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("Buy credit for 1001"), std::string::npos);
    EXPECT_NE(page->body.find("12.5000"), std::string::npos);
}

TEST_F(ProviderServer, KitDownloadAnnouncesItsLength)
{
    auto kit = client_->Get("/download/zavolySetup.msi");
    ASSERT_TRUE(kit);
    EXPECT_EQ(kit->get_header_value("Content-Type"), "application/octet-stream");
    // The announced Content-Length must match the body actually received.
    EXPECT_EQ(kit->get_header_value("Content-Length"), std::to_string(kit->body.size()));
    EXPECT_FALSE(kit->body.empty());
}

TEST(ProviderServerCommandLine, RefusesWhatItCannotServe)
{
    struct Case {
        std::vector<std::string> arguments;
        int status;
    } cases[] = {
        {{}, 2},
        {{"--data"}, 2},
        {{"--data", "/nonexistent/data.xml"}, 1},
        {{"--data", ZAVOLY_SAMPLE_DATA, "--port", "70000"}, 2},
        {{"--data", ZAVOLY_SAMPLE_DATA, "--bogus", "1"}, 2},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {ZAVOLY_PROVIDER_SERVER};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        ChildProcess server(argv);
        // The test waits for the server to exit on its own; stop() then only returns the status
        // already reaped. argv.size() tells the failing case apart in the message.
        ASSERT_TRUE(waitUntil([&] { return !server.running(); }, std::chrono::seconds(30))) << argv.size();
        int status = server.stop();
        ASSERT_TRUE(WIFEXITED(status)) << argv.size();
        EXPECT_EQ(WEXITSTATUS(status), c.status) << argv.size();
    }
}

}  // namespace
