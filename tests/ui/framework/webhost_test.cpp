// The web host window with the real browser plugin, showing the reference provider server's pages
// on the offscreen platform: the form post with the user's key, the pages' size and log-out
// requests, the address strip, and what the owner hears when the window goes.
#include <QApplication>
#include <QPointer>
#include <QTcpServer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "../../provider/ProviderFixture.h"
#include "WebTest.h"
#include "core/oxText.h"
#include "ui/framework/oxApplication.h"
#include "ui/framework/oxUser.h"
#include "ui/framework/oxWebHost.h"

namespace {

std::u16string text(const char16_t* value) { return value ? std::u16string(value) : std::u16string(); }

// The program's host, telling the test when it is freed.
class WatchedHost : public zavoly_webhostwnd {
public:
    explicit WatchedHost(bool* freed) : freed_(freed) {}

protected:
    ~WatchedHost() override { *freed_ = true; }

private:
    bool* freed_;
};

class WatchedFactory : public webhostwndFactory {
public:
    webhostwnd* createInstance() override { return new WatchedHost(&freed); }
    bool freed = false;
};

class WebHostTest : public ProviderFixture {
protected:
    void SetUp() override
    {
        ProviderFixture::SetUp();
        webApp("webhost_tests");
        owner_ = new QWidget;
        oxRegisterWindow(owner_, oxWindowKind::Generic, 0, 0);
    }
    void TearDown() override
    {
        if (host_ && IsWindow(host_->hwnd))
            DestroyWindow(host_->hwnd);
        if (host_)
            host_->release();
        DestroyWindow(owner_);
        waitFor([] { return false; }, 200);
        ProviderFixture::TearDown();
    }

    std::u16string base() const { return u"http://127.0.0.1:" + wideFromNarrow(std::to_string(port_)); }

    void open(webhostwndFactory& factory)
    {
        host_ = static_cast<zavoly_webhostwnd*>(createWebHostWindow(factory, RECT{50, 50, 450, 350}, owner_, u"ZAVOLY"));
        ASSERT_NE(host_, nullptr);
        ASSERT_TRUE(host_->hasBrowser()) << "the browser plugin did not load";
        ShowWindow(host_->hwnd, SW_SHOW);
    }

    // The window's outer size, frame included, as the pages ask for it.
    // Starts `action` inside the owner's local loop, which runs until WM_USER + 2 arrives, as the
    // main window's does; false when it did not come within 30 s.
    bool runOwnerLoop(const std::function<void()>& action)
    {
        QTimer::singleShot(0, action);
        bool timedOut = false;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [&] {
            timedOut = true;
            PostMessage(owner_, WM_WEBHOST_CLOSED, 0, 0);
        });
        guard.start(30000);
        oxApplication::messageLoop(0, WM_WEBHOST_CLOSED, nullptr);
        return !timedOut;
    }

    QSize size() const
    {
        RECT r;
        GetWindowRect(host_->hwnd, &r);
        return {r.right - r.left, r.bottom - r.top};
    }

    QWidget* owner_ = nullptr;
    zavoly_webhostwnd* host_ = nullptr;
};

}  // namespace

TEST(QueryValue, FirstItemBeginningWithTheKey)
{
    struct Case {
        const char16_t* url;
        const char16_t* key;
        int rc;
        const char16_t* value;
    } cases[] = {
        {u"http://h/p.php?size=640x480", u"size", 0, u"640x480"},
        {u"http://h/p.php?a=1&sizes=800x600&size=1x1", u"size", 0, u"800x600"},
        {u"http://h/p.php?a=1&page=logout", u"page", 0, u"logout"},
        {u"http://h/p.php?page", u"page", 0, u""},
        {u"http://h/p.php?size=1=2", u"size", 0, u"1=2"},
        {u"http://h/p.php", u"size", 1168, nullptr},
        {u"http://h/p.php?a=1&b=2", u"size", 1168, nullptr},
        {nullptr, u"size", 87, nullptr},
        {u"http://h/?size=1x1", nullptr, 87, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(text(c.url)) + " " + testing::PrintToString(text(c.key)));
        char16_t* value = nullptr;
        EXPECT_EQ(queryValue(c.url, c.key, &value), c.rc);
        EXPECT_EQ(text(value), text(c.value));
        delete[] value;
    }
    EXPECT_EQ(queryValue(u"http://h/?a=1", u"a", nullptr), 87);
}

TEST_F(WebHostTest, PostsTheKeyAndShowsTheSiteInTheStrip)
{
    startServer();
    oxBlob pki;
    _sipserveraccount_t account{};
    ZavolyServiceList services;
    ASSERT_EQ(auth().provision(account, services, nullptr), 0);
    ASSERT_EQ(auth().exportPublicKey(pki), 0);
    std::string body = "pki=" + std::string(reinterpret_cast<const char*>(pki.data()));

    zavoly_webhostwndFactory factory;
    open(factory);
    std::u16string url = base() + u"/services/account.php";
    EXPECT_EQ(host_->navigate(url.c_str(), body.data(), body.size(), u"Content-Type: application/x-www-form-urlencoded"), 0);
    EXPECT_NE(get(u"/admin/requests").find("POST /services/account.php | "), std::string::npos);
    EXPECT_NE(get(u"/admin/requests").find("| pki=1001"), std::string::npos) << get(u"/admin/requests");
    EXPECT_EQ(text(host_->caption.text()), base());

    // The browser sits below the 40-pixel strip.
    QWidget* view = host_->hwnd->findChild<QWidget*>(QStringLiteral("oxWebView"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->geometry(), QRect(0, 40, host_->hwnd->width(), host_->hwnd->height() - 40));
}

TEST_F(WebHostTest, PagesResizeTheirWindowOnlyWithAWholeSize)
{
    zavoly_webhostwndFactory factory;
    open(factory);
    QSize before = size();
    struct Case {
        const char16_t* url;
        QSize expected;  // empty: unchanged
        const char16_t* caption;  // null: unchanged
    } cases[] = {
        {u"http://example.test/a/b.php?size=640", {}, u"http://example.test"},
        {u"http://example.test/a/b.php?size=0x480", {}, u"http://example.test"},
        {u"javascript:resize('?size=700x500')", {}, nullptr},
        {u"http://other.test/p?x=1&size=640x480", {640, 480}, u"http://other.test"},
        {u"http://other.test/p?sizes=800x600", {800, 600}, u"http://other.test"},
        {u"about:blank?size=500x300", {500, 300}, u"about:blank?size=500x300"},
        {u"http://host.only", {}, u"http://host.only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(text(c.url)));
        std::u16string captionBefore = text(host_->caption.text());
        int flag = 7;
        host_->onBeforeNavigate(c.url, &flag);
        EXPECT_EQ(flag, 0);
        EXPECT_EQ(size(), c.expected.isEmpty() ? before : c.expected);
        EXPECT_EQ(text(host_->caption.text()), c.caption ? std::u16string(c.caption) : captionBefore);
        before = size();
    }
}

TEST_F(WebHostTest, PageLinksReachTheHostThroughTheBrowser)
{
    startServer();
    zavoly_webhostwndFactory factory;
    open(factory);
    std::u16string url = base() + u"/services/account.php?size=640x480";
    EXPECT_EQ(host_->navigate(url.c_str(), nullptr, 0, nullptr), 0);
    EXPECT_TRUE(waitFor([&] { return size() == QSize(640, 480); })) << size().width() << "x" << size().height();
}

TEST_F(WebHostTest, LogoutPageClosesTheWindowAndEndsTheOwnersLoop)
{
    startServer();
    WatchedFactory factory;
    open(factory);
    std::u16string url = base() + u"/services/account.php";
    ASSERT_EQ(host_->navigate(url.c_str(), nullptr, 0, nullptr), 0);
    // The opener gives its reference back, as the main window does; the window keeps the host.
    webhostwnd* host = host_;
    host_->release();
    host_ = nullptr;

    // The page goes to its log-out address; the owner's local loop ends on WM_USER + 2.
    std::u16string logout = base() + u"/services/account.php?page=logout";
    EXPECT_TRUE(runOwnerLoop([&] { host->navigate(logout.c_str(), nullptr, 0, nullptr); }));
    EXPECT_TRUE(waitFor([&] { return factory.freed; })) << "the host object is freed with its window";
}

TEST_F(WebHostTest, ClosingFromTheSystemMenuTellsTheOwner)
{
    WatchedFactory factory;
    open(factory);
    HWND window = host_->hwnd;
    host_->release();
    host_ = nullptr;
    EXPECT_TRUE(runOwnerLoop([window] { window->close(); }));
    EXPECT_TRUE(waitFor([&] { return factory.freed; }));
}

TEST_F(WebHostTest, UnreachableServerIsANavigationError)
{
    startServer();
    uint16_t deadPort = port_;
    server_.reset();
    zavoly_webhostwndFactory factory;
    open(factory);
    std::u16string url = u"http://127.0.0.1:" + wideFromNarrow(std::to_string(deadPort)) + u"/services/account.php";
    EXPECT_NE(host_->navigate(url.c_str(), "pki=x", 5, u"Content-Type: application/x-www-form-urlencoded"), 0);
}

// The first answer is still out when the page goes elsewhere: to another page (a click), or to
// its log-out address, which closes the window and so deletes the browser under the wait. The
// server refused nothing, so neither is a navigation error.
TEST_F(WebHostTest, PageThatGoesElsewhereBeforeTheFirstAnswerIsNoError)
{
    startServer();
    QTcpServer silent;  // takes the connection and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const std::u16string unanswered = u"http://127.0.0.1:" + wideFromNarrow(std::to_string(silent.serverPort())) + u"/services/account.php";
    const struct {
        const char* then;
        bool stays;
    } cases[] = {{"/services/account.php", true}, {"/services/account.php?page=logout", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.then);
        zavoly_webhostwndFactory factory;
        open(factory);
        HWND window = host_->hwnd;
        QPointer<QWidget> view = window->findChild<QWidget*>(QStringLiteral("oxWebView"));
        ASSERT_NE(view, nullptr);
        QTimer::singleShot(500, view, [&] { view->setProperty("url", QUrl(QString::fromUtf16(base().c_str()) + c.then)); });
        EXPECT_EQ(host_->navigate(unanswered.c_str(), "pki=x", 5, u"Content-Type: application/x-www-form-urlencoded"), 0);
        if (c.stays) {
            EXPECT_TRUE(waitFor([&] { return view->property("title").toString() == QStringLiteral("My account"); }));
            DestroyWindow(window);
        } else {
            EXPECT_TRUE(waitFor([&] { return !IsWindow(window); }));
        }
        host_->release();
        host_ = nullptr;
    }
}
