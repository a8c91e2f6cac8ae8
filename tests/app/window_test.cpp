// The phone window in process on a real engine: kamailio as registrar, pjsua peers and hand-made
// SIP as the far end, the private sound server, our provider server, Qt offscreen. The window runs
// modeless here and the test pumps its events while it waits.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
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
#include "app/zavolyApp.h"
#include "core/CredentialStore.h"
#include "core/oxText.h"
#include "engine/pjsipEngine.h"
#include "ui/framework/oxTheme.h"
#include "ui/framework/oxUser.h"
#include "ui/phone/LoginDialog.h"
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

// Closes every message box that opens, keeping how many there were and what they said.
struct MessageCloser {
    MessageCloser()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                ++shown;
                for (QWidget* child : modal->findChildren<QWidget*>())
                    message += GetWindowText(child);
                EndDialog(modal, 1);
            }
        });
        timer.start(50);
    }
    int shown = 0;
    std::u16string message;
    QTimer timer;
};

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
    std::u16string statusLine() const { return itemText(ZavolyDialog::statusLine); }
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
        SetWindowText(GetDlgItem(window->handle(), keypadNumberField), number.c_str());
        command(IDOK);
    }
    std::unique_ptr<PjsuaPeer> peer(const SipUser& user, int autoAnswer)
    {
        return registeredPeer(registrar, user, autoAnswer);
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

    command(keypadCall);  // the call button answers
    ASSERT_TRUE(waitForStatus(u"In Call - Unknown rate")) << utf8FromWide(statusLine());
    carol->call(registrar.uri("alice"));
    EXPECT_TRUE(carol->waitForLog("486")) << carol->log();
    QTest::qWait(300);
    EXPECT_EQ(statusLine(), u"In Call - Unknown rate");

    command(keypadDigit1 + 4);  // "5"
    command(keypadHash);
    EXPECT_TRUE(bob->waitForLog("Signal=5")) << bob->log();
    EXPECT_TRUE(bob->waitForLog("Signal=#")) << bob->log();
    EXPECT_EQ(itemText(keypadNumberField), u"5#");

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
    // The devices the window chose are not opened before a call or tone needs them.
    EXPECT_EQ(sound.streams("sink-inputs") + sound.streams("source-outputs"), 0u) << "an idle phone holds no sound stream";
    auto bob = peer(kBob, 0);
    SetWindowText(GetDlgItem(window->handle(), keypadNumberField), u"");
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
    // The ring opened the sound device; once idle again the phone lets it go.
    EXPECT_TRUE(pumpUntil([&] { return sound.streams("sink-inputs") + sound.streams("source-outputs") == 0; }, 10s))
        << "the sound device stayed open";
}

// Once the window is up it restores the devices the configuration names; a device that is gone
// leaves the default.
TEST_F(PhoneWindowTest, RestoresTheConfiguredSoundDevices)
{
    ASSERT_EQ(engine.start(u"ZAVOLY 1.2", currentAccount), PJ_SUCCESS);
    const int defaultCapture = engine.getCaptureDevice(), defaultPlayback = engine.getPlaybackDevice();
    const int headsetCapture = engine.findAudioDevice(u"ALSA", u"headset", 1);
    const int headsetPlayback = engine.findAudioDevice(u"ALSA", u"headset", 2);
    engine.stop();
    ASSERT_GE(headsetCapture, 0);
    ASSERT_NE(headsetCapture, defaultCapture);
    ASSERT_NE(headsetPlayback, defaultPlayback);

    const struct {
        const char16_t* device;  // configured for both directions
        int capture, playback;
    } cases[] = {{u"headset", headsetCapture, headsetPlayback}, {u"unplugged", defaultCapture, defaultPlayback}};
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8FromWide(c.device));
        for (const char16_t* section : {u"application/audio/input", u"application/audio/output"}) {
            theConfig.setValue(section, u"driver", u"ALSA");
            theConfig.setValue(section, u"device", c.device);
        }
        open();
        EXPECT_TRUE(pumpUntil([&] { return engine.getCaptureDevice() == c.capture && engine.getPlaybackDevice() == c.playback; }, 5s))
            << engine.getCaptureDevice() << " " << engine.getPlaybackDevice();
        engine.unsubscribe(window.get());
        DestroyWindow(window->handle());
        window.reset();
        engine.stop();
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

    MessageCloser closer;
    ASSERT_TRUE(waitForStatus(u"alice - Forbidden", 30s)) << utf8FromWide(statusLine());
    QTest::qWait(6000);  // one more timer tick: neither shown nor reported again
    EXPECT_EQ(closer.shown, 1);
    EXPECT_NE(closer.message.find(u"'Forbidden'.\r\n\r\n\r\nYour credentials are invalid."), std::u16string::npos)
        << utf8FromWide(closer.message);
    EXPECT_EQ(countOf(reports(), "sipstatus=403"), 1u) << reports();
}

// The explanation of a failed registration follows the status's own text.
TEST(RegistrationFailureText, ExplanationByStatus)
{
    const std::u16string networkDown = u"\r\n\r\n\r\nYour VoIP providers network is out of order at the moment. Please try again later.";
    const struct {
        int status;
        std::u16string text;
    } cases[] = {
        {403, u"Forbidden'.\r\n\r\n\r\nYour credentials are invalid. Please check the spelling of your username and password. "},
        {503, u"Service unavailable'.\r\n\r\n\r\nZAVOLY is requesting an option that is currently not available at your VoIP "
              u"provider. Please contact your provider for further information."},
        {502, u"Bad gateway'." + networkDown},
        {504, u"Server timeout'." + networkDown},
        {501, u"Not implemented'.\r\n\r\n\r\nZAVOLY is requesting an option that is not implemented by your VoIP provider. "
              u"Please contact your provider for further information."},
        {408, u"Request timeout'.\r\n\r\nPlease check you internet connection first. Next make sure that your firewall or "
              u"router is not blocking outbound connections to UDP port 5060. At last check if your router NAT is properly "
              u"configured. If everything seems to be in order contact your ISP as it might be blocking VoIP."},
        {404, u"Not found'.\r\n\r\n\r\nAn unforseen error has occurred. Please contact " + std::u16string(ZAVOLY_MAKER_NAME) +
                  u" at " + std::u16string(ZAVOLY_MAKER_URL) + u"."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(std::u16string(ZavolyDialog::registrationFailureText(c.status).view()),
                  u"Registration failed with the following error\r\n'" + c.text);
    }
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
    EXPECT_EQ(itemText(ZavolyDialog::creditLine), u"Credit: \u20ac12.50");
    // Calls go to the hand-made far end, not through the registrar.
    const std::string calleeHost = callee.uri().substr(callee.uri().find('@') + 1);
    wideCopy(currentAccount.domain, wideFromNarrow(calleeHost));

    dial(u"004512345678");
    std::string invite = callee.waitForRequest("INVITE");
    ASSERT_FALSE(invite.empty());
    callee.respond(invite, 200, true);
    ASSERT_TRUE(waitForStatus(u"In Call - \u20ac0.0520/min")) << utf8FromWide(statusLine());
    EXPECT_NE(requests().find("destnumber=4512345678"), std::string::npos) << requests();
    EXPECT_TRUE(pumpUntil([&] { return itemText(ZavolyDialog::creditLine).rfind(u"Credit: \u20ac12.", 0) == 0; }));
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

// Ends the server's holds of slow answers when the test leaves, so that the window's provider
// thread is free when the window goes.
class HeldAnswers {
public:
    explicit HeldAnswers(std::function<std::string(const char16_t*)> get) : get_(std::move(get)) {}
    ~HeldAnswers() { get_(u"/admin/release"); }
    // Sends the held answers now (spoiled with `mode` when given); how many were held.
    std::string release(const std::u16string& mode = u"") { return get_((u"/admin/release?mode=" + mode).c_str()); }

private:
    std::function<std::string(const char16_t*)> get_;
};

// A provider that holds its answers holds no SIP event. While the server still holds the rate
// request of a call: a second call is refused busy, and the in-call text waits for the answer,
// which brings the rate or, failing, "Unknown rate". While it holds the request of a call already
// hung up: the next call rings and is declined, and the late answer changes nothing. While it holds
// one, a refused registration is shown and explained at once.
TEST_F(PhoneWindowTest, SlowProviderHoldsNoSipEvent)
{
    RawCallee callee;
    currentAccount.provisioned = 1;
    wideCopy(currentAccount.international_dialing_prefix, u"00");
    wideCopy(currentAccount.country_code, u"45");
    open();
    auto bob = peer(kBob, 0);
    const std::u16string calleeHost = wideFromNarrow(callee.uri().substr(callee.uri().find('@') + 1));
    HeldAnswers held([this](const char16_t* path) { return get(path); });
    auto connectWhileTheLookupIsHeld = [&] {
        {
            oxAutoLock hold(recordsLock());  // the provisioning after a call has put the provider's domain there
            wideCopy(currentAccount.domain, calleeHost);
        }
        misbehave(u"mode=slow&count=1&param=600000");
        const size_t lookups = countOf(requests(), "getrate");
        dial(u"004512345678");
        std::string invite = callee.waitForRequest("INVITE");
        ASSERT_FALSE(invite.empty());
        callee.respond(invite, 200, true);
        ASSERT_TRUE(waitForStatus(u"Call in progress...")) << utf8FromWide(statusLine());
        ASSERT_TRUE(pumpUntil([&] { return countOf(requests(), "getrate") == lookups + 1; })) << requests();
    };

    const struct {
        const char16_t* answer;  // how the held answer is sent
        const char16_t* inCall;
    } lookups[] = {{u"", u"In Call - \u20ac0.0520/min"}, {u"failure", u"In Call - Unknown rate"}};
    for (const auto& lookup : lookups) {
        SCOPED_TRACE(utf8FromWide(lookup.inCall));
        connectWhileTheLookupIsHeld();
        const size_t busy = bob->count("486");
        bob->call(registrar.uri("alice"));
        EXPECT_TRUE(bob->waitForLog("486", busy + 1)) << bob->log();
        EXPECT_EQ(statusLine(), u"Call in progress...");
        EXPECT_EQ(held.release(lookup.answer), "1\n") << "the rate request was held all along";
        EXPECT_TRUE(waitForStatus(lookup.inCall)) << utf8FromWide(statusLine());
        command(IDCANCEL);
        EXPECT_TRUE(waitForStatus(u"Disconnected")) << utf8FromWide(statusLine());
        ASSERT_TRUE(pumpUntil([&] { return engine.getCurrentCall() == -1 && !window->providerBusy(); }));
    }

    connectWhileTheLookupIsHeld();
    command(IDCANCEL);
    EXPECT_TRUE(waitForStatus(u"Disconnected")) << utf8FromWide(statusLine());
    ASSERT_TRUE(pumpUntil([&] { return engine.getCurrentCall() == -1; }));
    const size_t declined = bob->count("603");
    bob->call(registrar.uri("alice"));
    EXPECT_TRUE(waitForStatus(u"Incoming [bob]")) << utf8FromWide(statusLine());
    command(IDCANCEL);
    EXPECT_TRUE(bob->waitForLog("603", declined + 1)) << bob->log();
    EXPECT_TRUE(waitForStatus(u"Declined")) << utf8FromWide(statusLine());
    EXPECT_EQ(held.release(), "1\n") << "the rate request was held all along";
    ASSERT_TRUE(pumpUntil([&] { return !window->providerBusy(); }));
    EXPECT_EQ(statusLine().find(u"In Call"), std::u16string::npos) << utf8FromWide(statusLine());

    // A registration refused while the lookup is held (the account's password changed under the
    // stack, which registers again at once): the window explains it meanwhile, and its report
    // follows the lookup.
    connectWhileTheLookupIsHeld();
    MessageCloser closer;
    {
        pj_pool_t* pool = pjsua_pool_create("account", 1024, 1024);
        pjsua_acc_config config;
        ASSERT_EQ(pjsua_acc_get_config(engine.getDefaultAccount(), pool, &config), PJ_SUCCESS);
        config.cred_info[0].data = pj_str(const_cast<char*>("wrong"));
        EXPECT_EQ(pjsua_acc_modify(engine.getDefaultAccount(), &config), PJ_SUCCESS);
        pj_pool_release(pool);
    }
    ASSERT_TRUE(pumpUntil([&] { return closer.shown > 0; })) << "the refused registration was not explained";
    EXPECT_NE(closer.message.find(u"Your credentials are invalid."), std::u16string::npos) << utf8FromWide(closer.message);
    EXPECT_EQ(statusLine(), u"Call in progress...");
    EXPECT_EQ(countOf(reports(), "sipstatus=403"), 0u) << reports();
    EXPECT_EQ(held.release(), "1\n") << "the rate request was held all along";
    EXPECT_TRUE(pumpUntil([&] { return countOf(reports(), "sipstatus=403") == 1; })) << reports();
    command(IDCANCEL);
    EXPECT_TRUE(waitForStatus(u"Disconnected")) << utf8FromWide(statusLine());
    // (the account is the one the provisioning after the first call brought)
    EXPECT_TRUE(pumpUntil([&] { return statusLine().ends_with(u" - Forbidden"); }, 20s)) << utf8FromWide(statusLine());
    EXPECT_EQ(closer.shown, 1);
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
    EXPECT_EQ(itemText(keypadNumberField), u"0045222");
    EXPECT_EQ(engine.getCurrentCall(), -1);
    // A theme is applied and saved.
    window->runMenuCommand(ZavolyDialog::themeCommandBase + 2);
    EXPECT_EQ(window->currentTheme().background, themeByIndex(1).background);
    std::ifstream in(work.path() / "config.xml");
    std::string saved((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(saved.find("<theme>Black</theme>"), std::string::npos) << saved;
}

// The whole program in process: zavolyApp::run with its run loop, windows and engine, driven as a
// user would from a timer while its modal windows run.
class RunLoopTest : public ProviderFixture {
protected:
    void SetUp() override
    {
        guiApp();
        ProviderFixture::SetUp();
        here_ = fs::current_path();
        fs::current_path(work.path());
        setUserCredentialStore(std::make_unique<ProtectedFileStore>((work.path() / "credentials").string()));
    }
    void TearDown() override
    {
        fs::current_path(here_);
        ProviderFixture::TearDown();
    }
    // The account list with `account` as its only, default entry.
    void writeAccountList(const _sipserveraccount_t& account)
    {
        SipServerAccountList list;
        list.setFile(kAccountListFile);
        list.add(account);
        list.setDefault(0);
        ASSERT_EQ(list.save(), 1);
    }
    // The phone window or the login dialog now running modally, null when neither is.
    static HWND phoneWindow()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal)
            return GetDlgItem(modal, ZavolyDialog::statusLine) ? modal : nullptr;
        // Over the application's hidden window the phone window runs modally without blocking.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && GetDlgItem(top, ZavolyDialog::statusLine))
                return top;
        return nullptr;
    }
    static HWND loginDialog()
    {
        QWidget* modal = QApplication::activeModalWidget();
        return modal && GetDlgItem(modal, loginList) ? modal : nullptr;
    }
    // The texts of the modal window in front, to say where a run got stuck.
    static std::string modalTexts()
    {
        std::string texts;
        if (QWidget* modal = QApplication::activeModalWidget())
            for (QWidget* child : modal->findChildren<QWidget*>())
                texts += utf8FromWide(GetWindowText(child)) + " | ";
        return texts;
    }
    // Opens the phone window's menu; `choose` then picks the item with that text once it shows.
    static void openMenu(HWND phone)
    {
        // Clicked without a mouse event in flight: the dialogs the menu opens get real clicks.
        QMetaObject::invokeMethod(qobject_cast<QAbstractButton*>(GetDlgItem(phone, ZavolyDialog::menuButton)), "click", Qt::QueuedConnection);
    }
    static bool choose(const QString& text)
    {
        auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!popup)
            return false;
        for (QAction* action : popup->actions()) {
            if (action->text() == text) {
                popup->setActiveAction(action);
                QTimer::singleShot(0, [popup] { QTest::keyClick(popup, Qt::Key_Return); });
                return true;
            }
        }
        ADD_FAILURE() << "no menu item " << text.toStdString();
        popup->close();
        return true;
    }

    ScratchDir work;
    fs::path here_;
    SoundRig sound;
    Registrar registrar;
};

// "SIP Login ..." and "Login" with other credentials end the phone window with 11; the run loop
// stops the engine, starts it again with the new account, which registers, and opens the window
// again, all in one run of the program.
TEST_F(RunLoopTest, SipLoginRestartsTheEngineWithTheNewAccount)
{
    writeAccountList(sipAccount(registrar, kAlice));
    zavolyApp app;
    app.lockFile = (work.path() / "zavoly.lock").string();
    app.configPath = (work.path() / "config.xml").string();
    app.providerOption = u"127.0.0.1:" + wideFromNarrow(std::to_string(freeLocalPort()));  // no provider: the list's account

    enum Step { AliceReady, LoginMenu, Login, BobReady, ExitMenu, Done } step = AliceReady;
    size_t bobRegistered = 0;
    std::string registrarLogAtRestart;
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (std::chrono::steady_clock::now() > giveUp) {
            // A hang guard: the windows are closed so that the run loop ends.
            if (step != Done)
                ADD_FAILURE() << "stuck at step " << step << " in front of: " << modalTexts() << "\n" << registrar.log();
            step = Done;
            if (QWidget* modal = QApplication::activeModalWidget())
                EndDialog(modal, 2);
            else if (HWND phone = phoneWindow())
                EndDialog(phone, 1);
            return;
        }
        switch (step) {
        case AliceReady:
            if (HWND phone = phoneWindow(); phone && GetWindowText(GetDlgItem(phone, ZavolyDialog::statusLine)) == u"alice - Ready") {
                openMenu(phone);
                step = LoginMenu;
            }
            break;
        case LoginMenu:
            if (choose(QStringLiteral("SIP Login ...")))
                step = Login;
            break;
        case Login:
            if (HWND login = loginDialog(); login && login->isVisible()) {
                // The user double-clicks the account, logs in as someone else with it.
                registrarLogAtRestart = registrar.log();
                QTimer::singleShot(0, [login] {
                    auto* list = qobject_cast<QListWidget*>(GetDlgItem(login, loginList));
                    QPoint row = list->visualItemRect(list->item(0)).center();
                    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row);
                    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row);
                    EXPECT_EQ(GetWindowText(GetDlgItem(login, loginUsername)), u"alice");
                    SetWindowText(GetDlgItem(login, loginUsername), u"bob");
                    SetWindowText(GetDlgItem(login, loginPassword), u"bob-secret");
                    QTest::mouseClick(GetDlgItem(login, loginLogin), Qt::LeftButton);
                });
                step = BobReady;
            }
            break;
        case BobReady:
            if (HWND phone = phoneWindow(); phone && GetWindowText(GetDlgItem(phone, ZavolyDialog::statusLine)) == u"bob - Ready") {
                bobRegistered = countOf(registrar.log(), "REGISTER user=bob");
                openMenu(phone);
                step = ExitMenu;
            }
            break;
        case ExitMenu:
            if (choose(QStringLiteral("E&xit")))
                step = Done;
            break;
        case Done:
            break;
        }
    });
    user.start(50);
    EXPECT_EQ(app.run(1), 0);
    user.stop();
    EXPECT_EQ(app.exit(), 0);

    EXPECT_GT(bobRegistered, 0u) << registrar.log();
    EXPECT_EQ(std::u16string(wideView(currentAccount.username)), u"bob");
    // After the restart alice only took her registration back.
    const std::string after = registrar.log().substr(registrarLogAtRestart.size());
    for (size_t at = after.find("REGISTER user=alice"); at != std::string::npos; at = after.find("REGISTER user=alice", at + 1))
        EXPECT_NE(after.substr(at, after.find('\n', at) - at).find("expires=0"), std::string::npos) << after;
}

}  // namespace
