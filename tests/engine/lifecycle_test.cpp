// The engine's life: subscription, start and stop, registration and the requests nothing else takes.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "EngineFixture.h"

namespace {

struct NullSink final : _IPjsipEvents {
    int onCallEvent(int, int) override { return 0; }
    int onRegistrationEvent(int) override { return 0; }
};

}  // namespace

// The engine holds at most one sink. Null is refused with 13. While a sink is held, any second
// subscribe returns 4317, even for the same sink. Only the held sink can leave, and after it
// leaves another sink can take its place.
TEST(pjsipEngineObject, KeepsOneSink)
{
    pjsipEngine engine;
    NullSink first, second;
    // Subscribing null fails before any sink is held, so the next line is the first subscribe that
    // succeeds.
    EXPECT_EQ(engine.subscribe(nullptr), 13);
    EXPECT_EQ(engine.subscribe(&first), 0);
    EXPECT_EQ(engine.subscribe(&first), 4317);
    EXPECT_EQ(engine.subscribe(&second), 4317);
    // second was never accepted, so removing it is refused and first stays held until it leaves
    // itself.
    EXPECT_EQ(engine.unsubscribe(&second), 13);
    EXPECT_EQ(engine.unsubscribe(nullptr), 13);
    EXPECT_EQ(engine.unsubscribe(&first), 0);
    EXPECT_EQ(engine.subscribe(&second), 0);
}

// theEngine tracks the live engine. It is null before one exists, points at the engine once it is
// constructed, and is null again after the engine is destroyed.
TEST(pjsipEngineObject, IsTheOneEngineOfTheProcess)
{
    EXPECT_EQ(theEngine, nullptr);
    {
        pjsipEngine engine;
        EXPECT_EQ(theEngine, &engine);
        // A second engine while one lives must end the process with a message containing "second
        // engine". EXPECT_DEATH runs the statement in a child process, so this process's engine
        // and theEngine are untouched.
        EXPECT_DEATH(pjsipEngine second, "second engine");
    }
    EXPECT_EQ(theEngine, nullptr);
}

// Every operation on an engine without a running stack answers with an error or "none".
TEST(pjsipEngineObject, OperationsWithoutAStackDoNotReachIt)
{
    pjsipEngine engine;
    pjsua_call_info call;
    pjsua_acc_info account;
    // Before start, -1 is the "none" answer for both the current call and the default account.
    EXPECT_EQ(engine.getCurrentCall(), -1);
    EXPECT_EQ(engine.getDefaultAccount(), -1);
    EXPECT_NE(engine.makeCall(u"sip:bob@127.0.0.1"), PJ_SUCCESS);
    EXPECT_NE(engine.answerCall(), PJ_SUCCESS) << "no call to answer";
    // Both the "current call" id -1 and an id never handed out must fail rather than reach the
    // stack.
    EXPECT_NE(engine.hangupCall(-1, 487), PJ_SUCCESS);
    EXPECT_NE(engine.hangupCall(3, 487), PJ_SUCCESS);
    // This query answers 0 for a missing call instead of an error status.
    EXPECT_EQ(engine.isIncomingUnanswered(-1), 0);
    EXPECT_NE(engine.getCallInfo(0, &call), PJ_SUCCESS);
    EXPECT_NE(engine.getAccountInfo(0, &account), PJ_SUCCESS);
    EXPECT_NE(engine.refreshRegistration(), PJ_SUCCESS);
    EXPECT_NE(engine.sendDtmf(u"1"), PJ_SUCCESS) << "no call to send the digit in";
    // Stopping an engine that never started succeeds, and so does a second stop, so cleanup code
    // can call stop without checking state first.
    EXPECT_EQ(engine.stop(), PJ_SUCCESS);
    EXPECT_EQ(engine.stop(), PJ_SUCCESS);
}

// --- registration -------------------------------------------------------------------------------

struct PasswordCase {
    // The password put into the account; the registrar's answer depends on it.
    const char* password;
    // The status the registrar is expected to answer with, and the one the account info must
    // report.
    int status;
};
// Failure messages name a case by its password alone.
void PrintTo(const PasswordCase& c, std::ostream* os) { *os << c.password; }

class Registration : public EngineTest, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(Registration, ReportsTheRegistrarsAnswer)
{
    // Only the password differs from the fixture's default account, so the status depends on the
    // password alone.
    _sipserveraccount_t alice = account();
    wideCopy(alice.password, wideFromNarrow(GetParam().password));
    ASSERT_EQ(engine.start(kUserAgent, alice), PJ_SUCCESS);
    // On failure the registrar's log is printed to show what it received.
    ASSERT_TRUE(sink.waitForRegistration(GetParam().status)) << registrar.log();

    const int defaultAccount = engine.getDefaultAccount();
    pjsua_acc_info info;
    ASSERT_EQ(engine.getAccountInfo(defaultAccount, &info), PJ_SUCCESS);
    EXPECT_EQ(info.status, GetParam().status);
    // acc_uri is a pj_str_t, a pointer with a length and no terminator, so it is copied by length
    // before comparing.
    EXPECT_EQ(std::string(info.acc_uri.ptr, info.acc_uri.slen), uri("alice"));
    // Every event seen in this run must be a registration event for the default account, delivered
    // on a thread whose name starts with "pjsua". rfind(prefix, 0) == 0 is a starts-with test.
    for (const EngineEvent& e : sink.events()) {
        EXPECT_TRUE(e.registration);
        EXPECT_EQ(e.accId, defaultAccount);
        EXPECT_EQ(e.thread.rfind("pjsua", 0), 0u) << "event on " << e.thread;
    }
}

// The names Status200 and Status403 carry the expected answer and keep the password out of test
// names.
INSTANTIATE_TEST_SUITE_P(Passwords, Registration,
                         ::testing::Values(PasswordCase{"alice-secret", 200}, PasswordCase{"wrong", 403}),
                         [](const auto& p) { return "Status" + std::to_string(p.param.status); });

struct ExpiryCase {
    // The expiry the account asks for.
    uint16_t regExpiry;
    // The expires value the registrar must log for the REGISTER.
    int expiresAtRegistrar;
};
void PrintTo(const ExpiryCase& c, std::ostream* os) { *os << c.regExpiry; }

class RegistrationExpiry : public EngineTest, public ::testing::WithParamInterface<ExpiryCase> {};

// A 0 in the account reaches the registrar as 300; 90 and 3600 pass through unchanged. Values
// above 3600 are refused at start, as in BadAccount.
TEST_P(RegistrationExpiry, ReachesTheRegistrar)
{
    ASSERT_EQ(engine.start(kUserAgent, account(kAlice, GetParam().regExpiry)), PJ_SUCCESS);
    ASSERT_TRUE(sink.waitForRegistration(200)) << registrar.log();
    EXPECT_TRUE(registrar.waitForLog("REGISTER user=alice expires=" + std::to_string(GetParam().expiresAtRegistrar)))
        << registrar.log();
}

INSTANTIATE_TEST_SUITE_P(Expiries, RegistrationExpiry,
                         ::testing::Values(ExpiryCase{3600, 3600}, ExpiryCase{0, 300}, ExpiryCase{90, 90}),
                         [](const auto& p) { return "Expiry" + std::to_string(p.param.regExpiry); });

// --- failed starts ------------------------------------------------------------------------------

struct BadAccountCase {
    const char* name;
    const char16_t* registrationServer;  // null: the registrar's own
    // 3601 and 65535 make start fail; RegistrationExpiry shows that 0 is accepted.
    uint16_t regExpiry;
};
void PrintTo(const BadAccountCase& c, std::ostream* os) { *os << c.name; }

class BadAccount : public EngineTest, public ::testing::WithParamInterface<BadAccountCase> {};

// 70004 without a registration; after stop the next start runs from scratch.
TEST_P(BadAccount, FailsStartWithInvalidValue)
{
    // The account keeps the registrar as its server unless the case names another.
    _sipserveraccount_t alice = account(kAlice, GetParam().regExpiry);
    if (GetParam().registrationServer)
        wideCopy(alice.registration_server, GetParam().registrationServer);
    // start must reject the account before anything is sent: the registrar's log must then hold no
    // REGISTER for alice.
    EXPECT_EQ(engine.start(kUserAgent, alice), PJ_EINVAL);
    // stop after the failed start clears what start set up, so the next start begins from nothing.
    engine.stop();
    EXPECT_EQ(registrar.log().find("REGISTER user=alice"), std::string::npos);

    // A full start and registration on the same engine proves the failed start left nothing
    // behind.
    startRegistered();
}

// The server cases are empty, a blank inside the host, and an unclosed IPv6 bracket. The expiry
// cases are one above 3600 and the largest uint16_t.
INSTANTIATE_TEST_SUITE_P(
    Accounts, BadAccount,
    ::testing::Values(BadAccountCase{"EmptyServer", u"", 0}, BadAccountCase{"BlankInHost", u"bad host", 0},
                      BadAccountCase{"BrokenBracket", u"[::1", 0}, BadAccountCase{"Expiry3601", nullptr, 3601},
                      BadAccountCase{"ExpiryMax", nullptr, 65535}),
    [](const auto& p) { return std::string(p.param.name); });

// The parameter is the socket type that occupies port 5060: SOCK_DGRAM or SOCK_STREAM.
class PortTaken : public EngineTest, public ::testing::WithParamInterface<int> {};

TEST_P(PortTaken, FailsStartAndStopLeavesNothingBehind)
{
    const int type = GetParam();
    int fd = socket(AF_INET, type, 0);
    int yes = 1;
    // SO_REUSEADDR lets the bind succeed while an earlier test's socket on 5060 lingers. If
    // something else holds 5060, the test stops at the bind.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // Value-initialised, so the address is the wildcard one and the port is taken on every IPv4
    // interface.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(5060);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << "5060 is in use";
    if (type == SOCK_STREAM)
        listen(fd, 1);

    // start must fail because the transport on the occupied port cannot bind; the exact status is
    // not checked.
    EXPECT_NE(engine.start(kUserAgent, account()), PJ_SUCCESS);
    EXPECT_EQ(engine.stop(), PJ_SUCCESS);
    // The port is freed before the second start, which needs it.
    close(fd);

    startRegistered();
}

INSTANTIATE_TEST_SUITE_P(Transports, PortTaken, ::testing::Values(SOCK_DGRAM, SOCK_STREAM),
                         [](const auto& p) { return std::string(p.param == SOCK_DGRAM ? "Udp" : "Tcp"); });

// After stop the default account reads -1 again, and a second start with registration works on the
// same engine object.
TEST_F(EngineTest, StartsAgainAfterStop)
{
    startRegistered();
    EXPECT_EQ(engine.stop(), PJ_SUCCESS);
    EXPECT_EQ(engine.getDefaultAccount(), -1);
    startRegistered();
}

// The program starts its engine on a start-up thread, beside the toolkit's start, and hands it to
// the window thread: calls, their events and the stop then work from there, and so does the next
// start.
TEST_F(EngineTest, StartedOnAnotherThreadIsDrivenByTheThreadThatAdoptsIt)
{
    // If the thread never assigned, the assert below fails instead of passing by accident.
    pj_status_t started = PJ_EUNKNOWN;
    // The thread is joined before started is read, so the read never races the write.
    std::thread([&] { started = engine.start(kUserAgent, account()); }).join();
    ASSERT_EQ(started, PJ_SUCCESS);
    // From here the test thread drives the engine, as the window thread does in the program.
    engine.adoptCallingThread();
    ASSERT_TRUE(sink.waitForRegistration(200)) << registrar.log();

    {
        // bob registers and answers automatically with 200. He goes out of scope before the engine
        // starts again.
        auto bob = registeredPeer(registrar, kBob, 200);
        ASSERT_EQ(call("bob"), PJ_SUCCESS);
        ASSERT_TRUE(sink.waitForCalls(1));
        // The first call the sink saw is the outgoing one to bob.
        const int callId = sink.nthCall(0);
        ASSERT_TRUE(sink.waitForCallState(callId, PJSIP_INV_STATE_CONFIRMED)) << bob->log();
        // Hanging up from the adopting thread must work and lead to DISCONNECTED.
        ASSERT_EQ(engine.hangupCall(callId, 0), PJ_SUCCESS);
        EXPECT_TRUE(sink.waitForCallState(callId, PJSIP_INV_STATE_DISCONNECTED));
        // Call events, too, arrive on pjsua threads, although the thread that ran start has ended.
        for (const EngineEvent& e : sink.events())
            EXPECT_EQ(e.thread.rfind("pjsua", 0), 0u) << "event on " << e.thread;
    }

    // The peer, which would take the free SIP port, is gone before the engine starts again.
    EXPECT_EQ(engine.stop(), PJ_SUCCESS);
    // The next start is made from the adopting thread and must register again.
    startRegistered();
}

// --- what the stack logs ------------------------------------------------------------------------

namespace {

// What this process writes to its standard output while the capture lives.
class StdoutCapture {
public:
    // File descriptor 1 points into the file for the capture's life. The file is truncated and
    // readable only by its owner.
    explicit StdoutCapture(const std::filesystem::path& file) : file_(file)
    {
        // Flushing first sends text already buffered by stdio to the real stdout instead of into
        // the file.
        std::fflush(stdout);
        // The duplicate keeps the original stdout so end can restore it.
        saved_ = dup(1);
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // After dup2, descriptor 1 refers to the file; the extra descriptor is closed because
        // descriptor 1 keeps the file open.
        dup2(fd, 1);
        close(fd);
    }
    // Restores stdout if end was never called; the captured text is discarded.
    ~StdoutCapture() { end(); }
    // Restores stdout only once, since saved_ then becomes -1, and returns the whole file. A
    // second call only rereads the file.
    std::string end()
    {
        if (saved_ >= 0) {
            // Flushes before restoring so printf output still in the buffer lands in the file, not
            // on the console.
            std::fflush(stdout);
            dup2(saved_, 1);
            close(saved_);
            saved_ = -1;
        }
        return readWholeFile(file_);
    }

private:
    std::filesystem::path file_;
    // -1 means stdout is already restored or was never redirected.
    int saved_ = -1;
};

}  // namespace

// SIP messages carry the numbers called and the digest answers: by default the console gets
// warnings and errors only; a SIP log file, private to the user, gets every message.
TEST_F(EngineTest, SipMessagesOnlyInTheSipLog)
{
    ScratchDir scratch;
    const std::filesystem::path log = scratch.path() / "sip.log";
    struct Case {
        const char* name;
        bool withLog;
    } cases[] = {{"default", false}, {"with a SIP log", true}, {"back to the default", false}};
    for (const Case& c : cases) {
        // An empty path means no SIP log.
        ASSERT_EQ(engine.setSipLog(c.withLog ? log.u16string() : std::u16string()), PJ_SUCCESS) << c.name;
        // The log's size before this run, or 0 if it does not exist. The runs without a log
        // compare against it to prove nothing was appended.
        const size_t logged = std::filesystem::exists(log) ? std::filesystem::file_size(log) : 0;
        StdoutCapture console(scratch.path() / "console.txt");
        // The marker proves the capture works, so a missing REGISTER is not just an empty capture.
        std::printf("console marker\n");
        startRegistered();
        engine.stop();
        // The capture ends after stop, so everything printed during start, registration and stop
        // is in it.
        const std::string printed = console.end();
        EXPECT_NE(printed.find("console marker"), std::string::npos) << c.name;
        EXPECT_EQ(printed.find("REGISTER sip:"), std::string::npos) << c.name << ":\n" << printed;
        EXPECT_EQ(printed.find("Digest"), std::string::npos) << c.name;
        if (c.withLog) {
            const std::string text = readWholeFile(log);
            EXPECT_NE(text.find("REGISTER sip:"), std::string::npos) << text;
            // The log holds whole messages, including the authorization answer.
            EXPECT_NE(text.find("Authorization: Digest"), std::string::npos);
            struct stat st {};
            ASSERT_EQ(::stat(log.c_str(), &st), 0);
            // The permission bits must be exactly 0600: only the owner may read or write the log.
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        } else {
            EXPECT_EQ(std::filesystem::exists(log) ? std::filesystem::file_size(log) : 0, logged) << c.name;
        }
    }
    // A log in a folder that does not exist is refused.
    EXPECT_NE(engine.setSipLog(u"/nonexistent-folder/sip.log"), PJ_SUCCESS);
}

// --- requests outside dialogs -------------------------------------------------------------------

namespace {

// Builds a request to alice at 5060 outside any dialog. callId serves as the branch suffix, the
// From tag and the Call-ID. Via names the sender's port with rport, so the answer returns to the
// test socket.
std::string request(const std::string& method, unsigned fromPort, const std::string& callId)
{
    return method + " sip:alice@127.0.0.1:5060 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(fromPort) + ";rport;branch=z9hG4bK" + callId + "\r\n"
           "Max-Forwards: 70\r\n"
           "From: <sip:tester@127.0.0.1>;tag=" + callId + "\r\n"
           "To: <sip:alice@127.0.0.1>\r\n"
           "Call-ID: " + callId + "\r\n"
           "CSeq: 1 " + method + "\r\n"
           "Content-Length: 0\r\n\r\n";
}

// Matching after CRLF anchors the header at a line start, so the same text inside another header's
// value does not count.
bool hasHeader(const std::string& message, const std::string& header)
{
    return message.find("\r\n" + header) != std::string::npos;
}

}  // namespace

struct StrayCase {
    const char* method;
    // The prefix the response must start with, including the space, so only that exact code
    // matches.
    const char* statusLine;
    // Whether the response must carry an Allow header.
    bool allow;
};
void PrintTo(const StrayCase& c, std::ostream* os) { *os << c.method; }

class StrayRequest : public EngineTest, public ::testing::WithParamInterface<StrayCase> {};

TEST_P(StrayRequest, IsAnsweredWithTheUserAgent)
{
    startRegistered();
    RawSipSocket socket;
    socket.sendTo(5060, request(GetParam().method, socket.port(), "stray1"));
    const std::string response = socket.receive();
    // rfind(prefix, 0) == 0 checks that the response starts with the status line.
    ASSERT_EQ(response.rfind(GetParam().statusLine, 0), 0u) << response;
    // Even answers outside any dialog carry the engine's User-Agent, with its full value up to the
    // line end.
    EXPECT_TRUE(hasHeader(response, "User-Agent: ZAVOLY 1.2\r\n")) << response;
    EXPECT_EQ(hasHeader(response, "Allow: "), GetParam().allow) << response;
    // The answer echoes the request's Call-ID, which ties it to the request.
    EXPECT_TRUE(hasHeader(response, "Call-ID: stray1\r\n")) << response;
}

// NOTIFY outside a subscription gets 400 without Allow; an unknown method and PUBLISH get 405 with
// Allow.
INSTANTIATE_TEST_SUITE_P(Methods, StrayRequest,
                         ::testing::Values(StrayCase{"NOTIFY", "SIP/2.0 400 ", false},
                                           StrayCase{"FROBNICATE", "SIP/2.0 405 ", true},
                                           StrayCase{"PUBLISH", "SIP/2.0 405 ", true}),
                         [](const auto& p) { return std::string(p.param.method); });

// An ACK gets nothing: the first answer the socket receives is the one to the request sent after it.
TEST_F(EngineTest, StrayAckGetsNoAnswer)
{
    startRegistered();
    RawSipSocket socket;
    socket.sendTo(5060, request("ACK", socket.port(), "ack1"));
    // Had the ACK been answered, the first response would carry Call-ID ack1 and fail the check
    // below.
    socket.sendTo(5060, request("NOTIFY", socket.port(), "after-ack"));
    const std::string response = socket.receive();
    EXPECT_TRUE(hasHeader(response, "Call-ID: after-ack\r\n")) << response;
}
