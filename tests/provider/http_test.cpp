// The HTTP client against the reference provider server, including its failure modes.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include <libxml/tree.h>

#include "ProviderFixture.h"

namespace {

const char16_t kRateQuery[] = u"/home2/unregserviceaccess.php?service=getrate&destnumber=4512345678";

class Http : public ProviderFixture {
protected:
    void SetUp() override
    {
        ProviderFixture::SetUp();
        // Each Http test starts the reference server with its default data after the base set-up.
        startServer();
    }

    // httpGetXml on a fresh session; the document's root name, or "" without one.
    int getXml(const char16_t* path, std::string& rootName)
    {
        HttpSession* session = nullptr;
        int rc = httpOpen(u"127.0.0.1", port_, &session);
        if (rc)
            return rc;
        // doc starts non-null so the root name shows whether httpGetXml wrote it. A case expecting
        // "" needs doc set to null, or to a document without a root.
        xmlDocPtr doc = reinterpret_cast<xmlDocPtr>(0x1);
        rc = httpGetXml(path, u"GET", session, &doc);
        httpClose(session);
        xmlNodePtr root = doc ? xmlDocGetRootElement(doc) : nullptr;
        rootName = root ? reinterpret_cast<const char*>(root->name) : "";
        // xmlFreeDoc does nothing for a null document, so failed answers need no separate branch.
        xmlFreeDoc(doc);
        return rc;
    }
};

TEST_F(Http, XmlAnswersAndTheirFailures)
{
    struct Case {
        const char16_t* misbehaviour;
        int result;
        const char* root;
    } cases[] = {
        {u"", 0, "response"},
        {u"mode=drip&param=7", 0, "response"},        // many small pieces make one document
        {u"mode=content-type", 13, ""},                // text/html
        {u"mode=not-xml", 0, ""},                      // success without a document
        {u"mode=deep&param=20000", 0, ""},             // nesting beyond the parser's limit
        {u"mode=huge&param=67108864", 14, ""},         // larger than an answer may be
    };
    // The first case runs against the normal server; every other case first sets a misbehaviour. A
    // body that is not XML and nesting past the limit both give 0 with no document. A wrong
    // content type gives 13, and a 64 MiB body gives 14.
    for (const Case& c : cases) {
        if (c.misbehaviour[0])
            misbehave(c.misbehaviour);
        // "unset" is overwritten in every case, which shows that getXml assigned the root name.
        std::string root = "unset";
        EXPECT_EQ(getXml(kRateQuery, root), c.result) << std::string(c.misbehaviour, c.misbehaviour + std::char_traits<char16_t>::length(c.misbehaviour));
        EXPECT_EQ(root, c.root);
    }
}

TEST_F(Http, StatusIsNotLookedAt)
{
    std::string root;
    // 400 with an XML body is parsed like any answer; 404 as text/html is refused for its type.
    EXPECT_EQ(getXml(u"/secretservice.php?ver=1.2.1.3&pki=bad", root), 0);
    EXPECT_EQ(root, "error");
    EXPECT_EQ(getXml(u"/nothing-here.php", root), 13);
}

TEST_F(Http, SendsTheUserAgentAndThePathAsGiven)
{
    std::string root;
    // The path is given without a leading slash, yet the logged request shows one and keeps the
    // query unchanged.
    ASSERT_EQ(getXml(u"home2/unregserviceaccess.php?service=getrate&destnumber=4512", root), 0);
    EXPECT_EQ(root, "response");
    EXPECT_NE(get(u"/admin/requests").find("GET /home2/unregserviceaccess.php?service=getrate&destnumber=4512 | ZAVOLY WinHTTP/1.0\n"),
              std::string::npos);
}

TEST_F(Http, RefusedArguments)
{
    HttpSession* session = nullptr;
    // An empty host, a host holding path or query characters, and port 0 are each refused with 87,
    // and session stays null.
    EXPECT_EQ(httpOpen(u"", 80, &session), 87);
    EXPECT_EQ(httpOpen(u"evil.example/x?", 80, &session), 87);
    EXPECT_EQ(httpOpen(u"127.0.0.1", 0, &session), 87);
    EXPECT_EQ(session, nullptr);
    ASSERT_EQ(httpOpen(u"127.0.0.1", port_, &session), 0);
    xmlDocPtr doc = nullptr;
    // A path holding a space, or a CR LF that would end the request line early, is refused with
    // 12005, and doc stays null.
    EXPECT_EQ(httpGetXml(u"/a b", u"GET", session, &doc), 12005);
    EXPECT_EQ(httpGetXml(u"/a\r\nX: y", u"GET", session, &doc), 12005);
    EXPECT_EQ(doc, nullptr);
    httpClose(session);
}

TEST_F(Http, SilentServerTimesOut)
{
    HttpLimits limits;
    // The limits are 1 second idle and 2 seconds for the whole answer. With the server in its slow
    // mode, the exchange ends with 12002 instead of waiting.
    limits.idleSeconds = 1;
    limits.answerSeconds = 2;
    setHttpLimits(limits);
    misbehave(u"mode=slow&param=600000");
    std::string root;
    EXPECT_EQ(getXml(kRateQuery, root), 12002);
}

TEST_F(Http, NobodyListening)
{
    uint16_t port = port_;
    // httpOpen still succeeds with nobody listening on the port, so it needs no connection to
    // succeed. The failure to connect surfaces later, from httpGetXml, as 12029.
    server_->stop();
    HttpSession* session = nullptr;
    ASSERT_EQ(httpOpen(u"127.0.0.1", port, &session), 0);
    xmlDocPtr doc = nullptr;
    EXPECT_EQ(httpGetXml(kRateQuery, u"GET", session, &doc), 12029);
    httpClose(session);
}

class Download : public ProviderFixture {
protected:
    void SetUp() override
    {
        ProviderFixture::SetUp();
        // Numbered lines are added until the kit reaches 300 KiB, so its content changes along its
        // length and a misplaced piece would show.
        for (size_t i = 0; kit_.size() < 300 * 1024; ++i)
            kit_ += "kit line " + std::to_string(i) + "\n";
        TempDir::write(temp_.path() / "kit.bin", kit_);
        // The version entry's version_url, /dl/kit.msi, is the path these tests download.
        startServer(writeData("<provider><version><version>9.0</version><version_url>/dl/kit.msi</version_url>"
                              "<kit>kit.bin</kit></version></provider>"));
    }
    std::string kit_;
};

TEST_F(Download, WholeKitWithProgress)
{
    // The existing file is longer than... shorter content must replace it entirely, which checks
    // that the download truncates the target rather than overwriting only its start.
    TempDir::write("kit.msi", "an older, longer file that must be replaced entirely ...............");
    uint64_t written = 0;
    int calls = 0;
    // total is the announced length, and the steps must add up to the whole kit.
    int rc = httpDownload(u"kit.msi", u"/dl/kit.msi", [&](uint64_t total, uint64_t step) {
        EXPECT_EQ(total, kit_.size());
        written += step;
        ++calls;
        return 0;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(written, kit_.size());
    EXPECT_GE(calls, 1);
    EXPECT_EQ(TempDir::read("kit.msi"), kit_);
}

TEST_F(Download, StoppedByTheCallbackKeepsThePart)
{
    uint64_t written = 0;
    int rc = httpDownload(u"kit.msi", u"/dl/kit.msi", [&](uint64_t, uint64_t step) {
        written += step;
        // Returning 1223 stops the transfer at the first progress call, and httpDownload returns
        // that same value. The bytes reported before the stop remain in the file.
        return 1223;
    });
    EXPECT_EQ(rc, 1223);
    ASSERT_GT(written, 0u);
    EXPECT_EQ(TempDir::read("kit.msi"), kit_.substr(0, written));
}

TEST_F(Download, WithoutLengthAndFailures)
{
    // Without a Content-Length the callback sees a total of 0, and the whole kit still arrives.
    misbehave(u"mode=no-length");
    uint64_t seenTotal = 99;
    EXPECT_EQ(httpDownload(u"kit.msi", u"/dl/kit.msi", [&](uint64_t total, uint64_t) {
                  seenTotal = total;
                  return 0;
              }),
              0);
    EXPECT_EQ(seenTotal, 0u);
    EXPECT_EQ(TempDir::read("kit.msi"), kit_);

    // A target inside a folder that does not exist fails with 3.
    EXPECT_EQ(httpDownload(u"missing-folder/kit.msi", u"/dl/kit.msi", nullptr), 3);
    // A symlink at the target name that points to a missing file makes the download fail. No file
    // appears at the link's destination.
    std::filesystem::create_symlink(temp_.path() / "elsewhere", "link.msi");
    EXPECT_NE(httpDownload(u"link.msi", u"/dl/kit.msi", nullptr), 0);
    EXPECT_FALSE(std::filesystem::exists(temp_.path() / "elsewhere"));
}

}  // namespace
