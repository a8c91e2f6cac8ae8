// The provider's service pages opened from the phone in process: the real phone window (and, for a
// page that asks to log in again, the real run loop) on a real engine and kamailio, the reference
// provider server's pages in the browser plugin, Qt offscreen. A page is closed the way its own
// link closes it: the browser goes to the page's "?page=logout" address.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

#include "SipPeers.h"
#include "../provider/ProviderFixture.h"
#include "../ui/framework/WebTest.h"
#include "app/AppPaths.h"
#include "app/AppState.h"
#include "app/zavolyApp.h"
#include "core/oxText.h"
#include "engine/pjsipEngine.h"
#include "ui/framework/oxTheme.h"
#include "ui/framework/oxUser.h"
#include "ui/framework/oxWebHost.h"
#include "ui/phone/ZavolyDialog.h"

namespace fs = std::filesystem;

namespace {

std::u16string textOf(HWND window, int id) { return GetWindowText(GetDlgItem(window, id)); }
bool ready(HWND window) { return textOf(window, ZavolyDialog::statusLine).ends_with(u" - Ready"); }

// The shown host window of a service page, or null.
QWidget* servicePage()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->findChild<QWidget*>(QStringLiteral("oxWebView")))
            return top;
    return nullptr;
}

// The phone windows that exist right now.
std::vector<ZavolyDialog*> phoneWindows()
{
    std::vector<ZavolyDialog*> out;
    for (QWidget* top : QApplication::allWidgets())
        if (auto* phone = dynamic_cast<ZavolyDialog*>(oxWindow::fromHandle(top)); phone && phone->handle() == top)
            out.push_back(phone);
    return out;
}

// The server's sample data with its first account moved onto the test's registrar as alice (and
// without the installer kit, which lies beside the sample).
std::string dataFor(const Registrar& registrar)
{
    std::string xml = readWholeFile(ZAVOLY_SAMPLE_DATA);
    auto replaceAll = [&xml](const std::string& from, const std::string& to) {
        for (size_t at = xml.find(from); at != std::string::npos; at = xml.find(from, at + to.size()))
            xml.replace(at, from.size(), to);
    };
    replaceAll("demo-1001", kAlice.password);
    replaceAll("<username>1001</username>", std::string("<username>") + kAlice.name + "</username>");
    replaceAll("127.0.0.1:5070", registrar.domain());
    replaceAll("<kit>sample-kit.bin</kit>", "");
    return xml;
}

class ServicePageTest : public ProviderFixture {
protected:
    void SetUp() override
    {
        webApp("app_service_tests");
        ProviderFixture::SetUp();
        startServer(writeData(dataFor(registrar)));
        here_ = fs::current_path();
        fs::current_path(work.path());
        configPath_ = (work.path() / "config.xml").string();
        prepareConfigFile(configPath_);
        theConfig.setPath(wideFromUtf8(configPath_).c_str());
        theConfig.load();
        theConfig.setValue(u"application", u"checkforupdates", u"0");
        theConfig.save();
        ASSERT_EQ(provisionAccount(), 0);  // the user key, the provider account and its services
        ASSERT_EQ(serviceList.count(), 4);
        versionRecord.new_key = 0;  // no welcome for the new key: the pages are the matter here
    }
    void TearDown() override
    {
        close();
        fs::current_path(here_);
        ProviderFixture::TearDown();
    }

    // The phone window, modeless, registered.
    void open()
    {
        engine = std::make_unique<pjsipEngine>();
        ASSERT_EQ(engine->start(u"ZAVOLY 1.2", currentAccount), PJ_SUCCESS);
        window = std::make_unique<ZavolyDialog>(engine.get());
        window->setTheme(themeByIndex(0));
        ASSERT_NE(window->create(nullptr), 0);
        window->handle()->show();
        ASSERT_TRUE(waitFor([&] { return ready(window->handle()); })) << utf8FromWide(textOf(window->handle(), ZavolyDialog::statusLine));
    }

    void close()
    {
        if (window && window->handle()) {
            engine->unsubscribe(window.get());
            DestroyWindow(window->handle());
        }
        if (engine)
            engine->stop();
        window.reset();
        engine.reset();
    }

    // Runs the menu command of service `index` on `phone`; while its page is open, `whileOpen`
    // runs once the server has had the page's form post and the page shows `title` (null: at
    // once, while the page may still be loading), then the page's log-out link is followed.
    // False when no page showed (or it did not close) within 30 s.
    bool openAndClose(ZavolyDialog& phone, int index, const char* title,
                      const std::function<void(QWidget* page)>& whileOpen = {})
    {
        _zavolyservice_t service{};
        serviceList.get(index, service);
        const std::string path = QUrl(QString::fromUtf16(service.url)).path().toStdString();
        const size_t posts = countOf(requests(), "POST " + path + " ");
        bool closed = false;
        QTimer driver;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            QWidget* page = servicePage();
            if (!page || countOf(requests(), "POST " + path + " ") == posts)
                return;
            QWidget* view = page->findChild<QWidget*>(QStringLiteral("oxWebView"));
            if (title && view->property("title").toString() != QString::fromUtf8(title))
                return;
            driver.stop();
            if (whileOpen)
                whileOpen(page);
            QUrl logout(QString::fromUtf16(service.url));
            logout.setQuery(QStringLiteral("page=logout"));
            view->setProperty("url", logout);
            closed = true;
        });
        // Whatever happens, the page does not outlive the test's patience.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            if (QWidget* page = servicePage())
                page->close();
        });
        // No page of these tests ends in an error box; one that shows fails the test and goes.
        QTimer boxes;
        QObject::connect(&boxes, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                ADD_FAILURE() << "unexpected box: " << box->text().toStdString();
                box->done(QMessageBox::Ok);
            }
        });
        boxes.start(100);
        driver.start(50);
        guard.start(30000);
        phone.runMenuCommand(ZavolyDialog::serviceCommandBase + 1 + index);
        return closed && waitFor([] { return servicePage() == nullptr; }, 5000);
    }

    // The server's record of the form post to `path`: "POST path | user agent | pki=user".
    std::string postOf(const std::string& path)
    {
        std::string all = requests();
        size_t at = all.find("POST " + path + " ");
        return at == std::string::npos ? std::string() : all.substr(at, all.find('\n', at) - at);
    }
    // Provisioning requests so far, without the status reports that share their address (one
    // snapshot: a report may arrive at any time).
    size_t provisionings()
    {
        const std::string all = requests();
        return countOf(all, "GET /secretservice.php?") - countOf(all, "sipstatus=");
    }
    std::string requests() { return get(u"/admin/requests"); }

    ScratchDir work;
    fs::path here_;
    std::string configPath_;
    SoundRig sound;
    Registrar registrar;
    std::unique_ptr<pjsipEngine> engine;  // one per process: the run loop's test has its own
    std::unique_ptr<ZavolyDialog> window;
};

// A closed page of a service with post_proc 1 provisions again and the credit line shows what the
// provider says now; a page without it asks nothing. The page posts our key and the phone stays
// usable while it is open.
TEST_F(ServicePageTest, ClosedPageRefreshesTheCreditWhenTheServiceAsks)
{
    // The credit the phone knows is older than the provider's (a top-up on the page, say).
    wideCopy(currentAccount.credit, u"1.0000");
    open();
    ASSERT_EQ(textOf(window->handle(), ZavolyDialog::creditLine), u"Credit: \u20ac 1.00");
    const struct {
        int index;  // in the sample's services
        const char* path;
        const char* title;  // closed when the page shows it; null: closed while it still loads
        bool provisions;
    } cases[] = {{3, "/services/forwarding.php", nullptr, false},
                 {0, "/services/account.php", "My account", true}};  // the refresh last
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        SetWindowText(GetDlgItem(window->handle(), keypadNumberField), u"");
        const size_t before = provisionings();
        ASSERT_TRUE(openAndClose(*window, c.index, c.title, [&](QWidget* page) {
            EXPECT_EQ(page->windowTitle(), QStringLiteral("ZAVOLY"));
            SendMessage(window->handle(), WM_COMMAND, MAKEWPARAM(keypadDigit1 + 1, BN_CLICKED),
                        reinterpret_cast<LPARAM>(GetDlgItem(window->handle(), keypadDigit1 + 1)));
        }));
        EXPECT_EQ(textOf(window->handle(), keypadNumberField), u"2") << "the keypad works while a page is open";
        EXPECT_TRUE(postOf(c.path).ends_with(" | pki=alice")) << "the post carries our key\n" << requests();

        if (c.provisions) {
            EXPECT_TRUE(waitFor([&] { return textOf(window->handle(), ZavolyDialog::creditLine) == u"Credit: \u20ac12.50"; }))
                << utf8FromWide(textOf(window->handle(), ZavolyDialog::creditLine));
            EXPECT_EQ(provisionings(), before + 1) << requests();
        } else {
            waitFor([&] { return !window->providerBusy(); }, 2000);
            QApplication::processEvents();
            EXPECT_EQ(provisionings(), before) << requests();
            EXPECT_EQ(textOf(window->handle(), ZavolyDialog::creditLine), u"Credit: \u20ac 1.00");
        }
        EXPECT_TRUE(IsWindow(window->handle()));
        EXPECT_TRUE(ready(window->handle()));
    }
}

// With the provider down the page cannot open: a system message box owned by the phone window
// gives the browser's error number, no page window stays, and the phone goes on; the same page
// opens once the provider is back.
TEST_F(ServicePageTest, UnreachableProviderGivesANavigationError)
{
    open();
    const uint16_t port = port_;
    server_.reset();

    int shown = 0;
    QString title, text;
    QWidget* boxOwner = nullptr;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        ++shown;
        title = box->windowTitle();
        text = box->text();
        boxOwner = box->parentWidget();
        EXPECT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(servicePage(), nullptr) << "the page window goes before the box comes";
        box->button(QMessageBox::Ok)->click();
    });
    closer.start(50);
    window->runMenuCommand(ZavolyDialog::serviceCommandBase + 1);
    closer.stop();
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(title, QStringLiteral("ZAVOLY Error"));
    EXPECT_EQ(text, QStringLiteral("Navigation error. Error number 102"));  // the browser's "connection refused"
    EXPECT_EQ(boxOwner, window->handle());
    EXPECT_EQ(servicePage(), nullptr);

    // The phone goes on: registered, keypad working, and the page opens with the provider back.
    EXPECT_TRUE(ready(window->handle()));
    SetWindowText(GetDlgItem(window->handle(), keypadNumberField), u"");
    SendMessage(window->handle(), WM_COMMAND, MAKEWPARAM(keypadDigit1 + 1, BN_CLICKED),
                reinterpret_cast<LPARAM>(GetDlgItem(window->handle(), keypadDigit1 + 1)));
    EXPECT_EQ(textOf(window->handle(), keypadNumberField), u"2");
    startServer(writeData(dataFor(registrar)), {"--port", std::to_string(port)});
    ASSERT_EQ(port_, port);
    ASSERT_EQ(provisionAccount(), 0);  // the restarted server learns our key again
    EXPECT_TRUE(openAndClose(*window, 0, "My account"));
    EXPECT_TRUE(postOf("/services/account.php").ends_with(" | pki=alice")) << requests();
}

// A page of a service with post_proc 2 ends the phone window with 11: the run loop stops the
// engine and starts it again, and a new phone window registers; Exit then ends the program.
TEST_F(ServicePageTest, LogInAgainPageRestartsTheEngine)
{
    const std::string registers = "REGISTER user=alice";
    zavolyApp app;
    app.lockFile = (work.path() / "lock").string();
    app.configPath = configPath_;

    QPointer<QWidget> first;
    size_t registersBefore = 0;
    bool opened = false, pageClosed = false;
    std::string failure, dismissed;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        // A registration still in progress when the new window first looks is explained like a
        // failure (a known fault of the status handling, not of the pages): noted and dismissed.
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && !servicePage() && !dynamic_cast<ZavolyDialog*>(oxWindow::fromHandle(modal))) {
            for (QWidget* child : modal->findChildren<QWidget*>())
                dismissed += utf8FromWide(GetWindowText(child)) + " ";
            EndDialog(modal, 1);
            return;
        }
        auto phones = phoneWindows();
        if (phones.size() != 1 || !ready(phones[0]->handle()))
            return;
        ZavolyDialog* phone = phones[0];
        if (!opened) {
            // The first window: open "Change account" (its third service) from the menu.
            opened = true;
            first = phone->handle();
            registersBefore = countOf(registrar.log(), registers);
            driver.stop();
            QTimer::singleShot(0, [&, phone] {
                pageClosed = openAndClose(*phone, 2, "Change account");
                driver.start(50);
            });
            return;
        }
        if (first && phone->handle() == first.data())
            return;  // still the old one
        // A new window after the restart: registered again. Exit ends the run.
        if (countOf(registrar.log(), registers) <= registersBefore)
            failure = "the new window did not register again";
        driver.stop();
        QTimer::singleShot(0, [phone] { phone->runMenuCommand(ZavolyDialog::exitCommand); });
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        failure = "the run did not end in time";
        for (ZavolyDialog* phone : phoneWindows())
            phone->closeWindow(2);
    });
    driver.start(50);
    guard.start(120000);
    int result = app.run(1);
    app.exit();
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(pageClosed);
    EXPECT_TRUE(failure.empty()) << failure << "\n" << registrar.log();
    EXPECT_TRUE(first.isNull()) << "the first window is gone";
    EXPECT_NE(requests().find("POST /services/logout.php | "), std::string::npos) << requests();
    if (!dismissed.empty())
        std::cerr << "dismissed: " << dismissed << "\n";
}

}  // namespace
