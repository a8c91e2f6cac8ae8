// The phone window in process on a real engine: kamailio as registrar, pjsua peers and hand-made
// SIP as the far end, the private sound server, our provider server, Qt offscreen. The window runs
// modeless here and the test pumps its events while it waits.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "SipPeers.h"
#include "../provider/ProviderFixture.h"
#include "app/AppPaths.h"
#include "app/AppState.h"
#include "core/oxText.h"
#include "engine/pjsipEngine.h"
#include "ui/framework/oxTheme.h"
#include "ui/framework/oxUser.h"
#include "ui/phone/ZavolyDialog.h"

namespace fs = std::filesystem;

namespace {

QApplication* guiApp()
{
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "app_window_tests";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return app;
}

bool pumpUntil(const std::function<bool()>& ready, std::chrono::milliseconds limit = 20s)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QTest::qWait(20);
    }
    return true;
}

size_t countOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class PhoneWindowTest : public ProviderFixture {
protected:
    void SetUp() override
    {
        guiApp();
        ProviderFixture::SetUp();
        startServer();
        here_ = fs::current_path();
        fs::current_path(work.path());
        prepareConfigFile((work.path() / "config.xml").string());
        theConfig.setPath(wideFromUtf8((work.path() / "config.xml").string()).c_str());
        theConfig.load();
        ASSERT_EQ(provisionAccount(), 0);  // creates the user key the status reports are signed with
        lastReportedStatus = 0;
        versionRecord = _versioninfo_t{};
        currentAccount = sipAccount(registrar, kAlice);
    }
    void TearDown() override
    {
        if (window && window->handle()) {
            engine.unsubscribe(window.get());
            HWND h = window->handle();
            DestroyWindow(h);
        }
        engine.stop();
        window.reset();
        fs::current_path(here_);
        ProviderFixture::TearDown();
    }

    void open()
    {
        ASSERT_EQ(engine.start(u"ZAVOLY 1.2", currentAccount), PJ_SUCCESS);
        window = std::make_unique<ZavolyDialog>(&engine);
        window->setTheme(themeByIndex(0));
        ASSERT_NE(window->create(nullptr), 0);
        window->handle()->show();
        ASSERT_TRUE(pumpUntil([&] { return statusLine() == readyText(); }, 20s)) << utf8FromWide(statusLine());
    }
    std::u16string readyText() const
    {
        return (currentAccount.provisioned ? u"00" : u"") + std::u16string(wideView(currentAccount.username)) + u" - Ready";
    }
    std::u16string itemText(int id) const { return GetWindowText(GetDlgItem(window->handle(), id)); }
    std::u16string statusLine() const { return itemText(1019); }
    bool waitForStatus(const std::u16string& text, std::chrono::milliseconds limit = 20s)
    {
        return pumpUntil([&] { return statusLine() == text; }, limit);
    }
    void command(int id, int code = BN_CLICKED)
    {
        SendMessage(window->handle(), WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(GetDlgItem(window->handle(), id)));
    }
    void dial(const std::u16string& number)
    {
        SetWindowText(GetDlgItem(window->handle(), 1014), number.c_str());
        command(IDOK);
    }
    std::unique_ptr<PjsuaPeer> peer(const SipUser& user, int autoAnswer)
    {
        PjsuaPeer::Options options;
        options.user = user;
        options.autoAnswer = autoAnswer;
        auto p = std::make_unique<PjsuaPeer>(registrar, options);
        EXPECT_TRUE(p->waitRegistered()) << p->log();
        return p;
    }
    _callentry_t lastCall()
    {
        CallList list;
        list.setFile(kCallListFile);
        list.load();
        _callentry_t entry{};
        list.get(list.count() - 1, entry);
        return entry;
    }

    ScratchDir work;
    fs::path here_;
    SoundRig sound;
    Registrar registrar;
    pjsipEngine engine;
    std::unique_ptr<ZavolyDialog> window;

    std::string reports() const { return readWholeFile(temp_.path() / "reports.txt"); }
    std::string requests() { return get(u"/admin/requests"); }
};

// Every final status of an outgoing call has its text, and the call its history entry; the
// registration text comes back one timer period later.
TEST_F(PhoneWindowTest, FinalStatusTextsOfOutgoingCalls)
{
    open();
    auto bob = peer(kBob, 180);
    const struct {
        int code;
        const char16_t* text;
    } cases[] = {{480, u"No asnwer"},     {500, u"Invalid number"}, {484, u"Invalid number"},
                 {404, u"Not found"},      {486, u"Destination busy"}, {603, u"Declined"},
                 {403, u"Forbidden"},      {401, u"Unauthorized"},     {499, u"Unknown failure"},
                 {200, u"Disconnected"},   {487, u"Cancelled"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const size_t calls = bob->count("Incoming call");
        dial(u"bob");
        ASSERT_TRUE(bob->waitForLog("Incoming call", calls + 1)) << bob->log();
        QTest::qWait(200);
        if (c.code == 487) {
            command(IDCANCEL);  // Escape while it rings cancels the call
        } else if (c.code == 200) {
            bob->type({"a", "200"});
            ASSERT_TRUE(waitForStatus(u"In Call - Unknown rate")) << utf8FromWide(statusLine());
            command(IDOK);  // Enter during a call hangs up
        } else {
            bob->type({"a", std::to_string(c.code)});
        }
        EXPECT_TRUE(waitForStatus(c.text)) << utf8FromWide(statusLine());
        _callentry_t entry = lastCall();
        EXPECT_EQ(std::u16string(wideView(entry.number)), u"bob");
        EXPECT_EQ(entry.outgoing, 1);
        EXPECT_EQ(entry.answered, c.code == 200 ? 1 : 0);
        ASSERT_TRUE(pumpUntil([&] { return engine.getCurrentCall() == -1; }));
    }
    // The last text stays for a timer period, then the registration status is back.
    QTest::qWait(3000);
    EXPECT_EQ(statusLine(), u"Cancelled");
    EXPECT_TRUE(waitForStatus(readyText(), 4000ms)) << utf8FromWide(statusLine());
}

// A second incoming call during a call is refused busy and the display stays; digits typed in the
// call reach the peer as INFO and the number field.
TEST_F(PhoneWindowTest, IncomingCallWhileBusyAndDigitsInACall)
{
    open();
    auto bob = peer(kBob, 0);
    auto carol = peer(kCarol, 0);
    window->handle()->showMinimized();
    bob->call(registrar.uri("alice"));
    ASSERT_TRUE(waitForStatus(u"Incoming [bob]")) << utf8FromWide(statusLine());
    EXPECT_FALSE(window->handle()->isMinimized()) << "an incoming call restores the window";

    command(1015);  // the call button answers
    ASSERT_TRUE(waitForStatus(u"In Call - Unknown rate")) << utf8FromWide(statusLine());
    carol->call(registrar.uri("alice"));
    EXPECT_TRUE(carol->waitForLog("486")) << carol->log();
    QTest::qWait(300);
    EXPECT_EQ(statusLine(), u"In Call - Unknown rate");

    command(1006);  // "5"
    command(1013);  // "#"
    EXPECT_TRUE(bob->waitForLog("Signal=5")) << bob->log();
    EXPECT_TRUE(bob->waitForLog("Signal=#")) << bob->log();
    EXPECT_EQ(itemText(1014), u"5#");

    command(IDCANCEL);
    EXPECT_TRUE(waitForStatus(u"Disconnected"));
    _callentry_t entry = lastCall();
    EXPECT_EQ(std::u16string(wideView(entry.number)), u"bob");
    EXPECT_EQ(entry.outgoing, 0);
    EXPECT_EQ(entry.answered, 1);
}

// Enter and Escape while it rings decline with 603; Enter with an empty field dials nothing.
TEST_F(PhoneWindowTest, EnterAndEscapeWhileIdleAndRinging)
{
    open();
    auto bob = peer(kBob, 0);
    SetWindowText(GetDlgItem(window->handle(), 1014), u"");
    command(IDOK);
    QTest::qWait(300);
    EXPECT_EQ(engine.getCurrentCall(), -1);

    for (int key : {IDOK, IDCANCEL}) {
        SCOPED_TRACE(key);
        size_t declined = bob->count("603");
        bob->call(registrar.uri("alice"));
        ASSERT_TRUE(waitForStatus(u"Incoming [bob]")) << utf8FromWide(statusLine());
        command(key);
        EXPECT_TRUE(bob->waitForLog("603", declined + 1)) << bob->log();
        EXPECT_TRUE(waitForStatus(u"Declined"));
        ASSERT_TRUE(pumpUntil([&] { return engine.getCurrentCall() == -1; }));
        EXPECT_TRUE(IsWindow(window->handle())) << "Escape never closes the window";
    }
}

// A registration refused with 403 shows its explanation once and is reported once.
TEST_F(PhoneWindowTest, ForbiddenRegistrationIsExplainedAndReportedOnce)
{
    wideCopy(currentAccount.password, u"wrong");
    ASSERT_EQ(engine.start(u"ZAVOLY 1.2", currentAccount), PJ_SUCCESS);
    window = std::make_unique<ZavolyDialog>(&engine);
    ASSERT_NE(window->create(nullptr), 0);
    window->handle()->show();

    int shown = 0;
    std::u16string message;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ++shown;
            for (QWidget* child : modal->findChildren<QWidget*>())
                message += GetWindowText(child);
            EndDialog(modal, 1);
        }
    });
    closer.start(50);
    ASSERT_TRUE(waitForStatus(u"alice - Forbidden", 30s)) << utf8FromWide(statusLine());
    QTest::qWait(6000);  // one more timer tick: neither shown nor reported again
    EXPECT_EQ(shown, 1);
    EXPECT_NE(message.find(u"'Forbidden'.\r\n\r\n\r\nYour credentials are invalid."), std::u16string::npos)
        << utf8FromWide(message);
    EXPECT_EQ(countOf(reports(), "sipstatus=403"), 1u) << reports();
}

// A provider account asks the rate of a connected call, shows it and counts the credit down; an
// account entered by hand makes no web request.
TEST_F(PhoneWindowTest, RateOfAProviderCallAndNoneForAHandEnteredAccount)
{
    RawCallee callee;
    currentAccount.provisioned = 1;
    wideCopy(currentAccount.credit, u"12.5000");
    wideCopy(currentAccount.international_dialing_prefix, u"00");
    wideCopy(currentAccount.country_code, u"45");
    open();
    EXPECT_EQ(itemText(1020), u"Credit: \u20ac12.50");
    // Calls go to the hand-made far end, not through the registrar.
    const std::string calleeHost = callee.uri().substr(callee.uri().find('@') + 1);
    wideCopy(currentAccount.domain, wideFromNarrow(calleeHost));

    dial(u"004512345678");
    std::string invite = callee.waitForRequest("INVITE");
    ASSERT_FALSE(invite.empty());
    callee.respond(invite, 200, true);
    ASSERT_TRUE(waitForStatus(u"In Call - \u20ac0.0520/min")) << utf8FromWide(statusLine());
    EXPECT_NE(requests().find("destnumber=4512345678"), std::string::npos) << requests();
    EXPECT_TRUE(pumpUntil([&] { return itemText(1020).rfind(u"Credit: \u20ac12.", 0) == 0; }));
    command(IDCANCEL);
    EXPECT_TRUE(waitForStatus(u"Disconnected"));

    // The provisioning after the call refreshes the account from the provider.
    EXPECT_TRUE(pumpUntil([&] { return !window->providerBusy(); }));
    EXPECT_EQ(std::u16string(wideView(currentAccount.username)), u"1001");

    // The same call on an account entered by hand.
    currentAccount.provisioned = 0;
    wideCopy(currentAccount.domain, wideFromNarrow(calleeHost));
    const size_t lookups = countOf(requests(), "getrate");
    dial(u"004512345678");
    invite = callee.waitForRequest("INVITE");
    ASSERT_FALSE(invite.empty());
    callee.respond(invite, 200, true);
    EXPECT_TRUE(waitForStatus(u"In Call - Unknown rate")) << utf8FromWide(statusLine());
    QTest::qWait(500);
    EXPECT_EQ(countOf(requests(), "getrate"), lookups);
    command(IDCANCEL);
}

// A provider that holds its answers does not hold the SIP side: an incoming call rings at once and
// the in-call text follows when the lookup gives up.
TEST_F(PhoneWindowTest, SlowProviderDoesNotHoldCalls)
{
    RawCallee callee;
    currentAccount.provisioned = 1;
    open();
    wideCopy(currentAccount.domain, wideFromNarrow(callee.uri().substr(callee.uri().find('@') + 1)));
    misbehave(u"mode=slow&count=5&param=4000");

    dial(u"004512345678");
    std::string invite = callee.waitForRequest("INVITE");
    ASSERT_FALSE(invite.empty());
    callee.respond(invite, 200, true);
    ASSERT_TRUE(waitForStatus(u"Call in progress...", 5s)) << utf8FromWide(statusLine());
    // While the lookup waits, hang-up still works at once.
    auto started = std::chrono::steady_clock::now();
    command(IDCANCEL);
    EXPECT_TRUE(waitForStatus(u"Disconnected", 2s)) << utf8FromWide(statusLine());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    // The late answer of the ended call changes nothing.
    QTest::qWait(4500);
    EXPECT_EQ(statusLine(), u"Disconnected");
}

// A hostile From header of 4 KiB without "sip:" rings with an empty number.
TEST_F(PhoneWindowTest, HostileFromHeaderRingsWithAnEmptyNumber)
{
    open();
    RawSipSocket socket;
    auto invite = [&](size_t nameLength, const std::string& callId) {
        const std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                                "m=audio 40000 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n";
        const std::string port = std::to_string(socket.port());
        return "INVITE sip:alice@127.0.0.1:5060 SIP/2.0\r\n"
               "Via: SIP/2.0/UDP 127.0.0.1:" + port + ";branch=z9hG4bK" + callId + "\r\n"
               "Max-Forwards: 70\r\n"
               "From: \"" + std::string(nameLength, 'x') + "\" <tel:+4512345678>;tag=h1\r\n"
               "To: <sip:alice@127.0.0.1>\r\n"
               "Call-ID: " + callId + "@127.0.0.1\r\n"
               "CSeq: 1 INVITE\r\n"
               "Contact: <sip:raw@127.0.0.1:" + port + ">\r\n"
               "Content-Type: application/sdp\r\n"
               "Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
    };
    socket.sendTo(5060, invite(4096, "hostile4k"));
    EXPECT_TRUE(waitForStatus(u"Incoming []")) << utf8FromWide(statusLine());
    command(IDCANCEL);
    EXPECT_TRUE(waitForStatus(u"Declined"));
}

// The menu's history, themes and services and their commands.
TEST_F(PhoneWindowTest, MenuHistoryThemesAndServices)
{
    open();
    window->addHistoryEntry(u"0045111", true, true);
    window->addHistoryEntry(u"0045222", false, false);

    auto itemsOf = [&](bool providerAccount) {
        currentAccount.provisioned = providerAccount ? 1 : 0;
        oxMenu menu;
        EXPECT_EQ(menu.load(1001), 0);
        oxMenu popup = menu.subMenu(0);
        window->fillMenu(popup);
        std::vector<std::vector<std::u16string>> out;
        for (UINT position : {1u, 4u, 5u}) {
            oxMenu sub = popup.subMenu(position);
            std::vector<std::u16string> texts;
            for (int i = 0; i < GetMenuItemCount(sub.handle()); ++i)
                texts.emplace_back(wideView(sub.item(i, true).text()));
            out.push_back(texts);
        }
        return out;
    };
    auto plain = itemsOf(false);
    ASSERT_EQ(plain[0].size(), 4u);  // title, separator, two calls
    EXPECT_TRUE(plain[0][2].starts_with(u"> | OK | ")) << utf8FromWide(plain[0][2]);
    EXPECT_TRUE(plain[0][2].ends_with(u" | 0045111"));
    EXPECT_TRUE(plain[0][3].starts_with(u"< | NA | "));
    EXPECT_EQ(plain[1].size(), 1u) << "no services without a provider account";
    EXPECT_EQ(plain[2].size(), 2u + themeCount());
    EXPECT_EQ(plain[2][3], u"Black");

    serviceList.clear();
    _zavolyservice_t service{};
    wideCopy(service.name, u"My account");
    service.enabled = 1;
    serviceList.add(service);
    auto withProvider = itemsOf(true);
    ASSERT_EQ(withProvider[1].size(), 3u);
    EXPECT_EQ(withProvider[1][2], u"My account");
    serviceList.clear();

    // A history item fills the number field without dialling.
    window->runMenuCommand(ZavolyDialog::historyCommandBase + 2);
    EXPECT_EQ(itemText(1014), u"0045222");
    EXPECT_EQ(engine.getCurrentCall(), -1);
    // A theme is applied and saved.
    window->runMenuCommand(ZavolyDialog::themeCommandBase + 2);
    EXPECT_EQ(window->currentTheme().background, themeByIndex(1).background);
    std::ifstream in(work.path() / "config.xml");
    std::string saved((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(saved.find("<theme>Black</theme>"), std::string::npos) << saved;
}

}  // namespace
