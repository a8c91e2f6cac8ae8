// The engine under hostile input, sent over loopback to the running engine: requests and bodies
// that once broke the stack, a registrar answering with too many Service-Route URIs, Speex packets
// with too many frames, oversized messages, floods of TCP connections and a stream of short calls.
// Each case checks that the engine answers or drops the input and then still serves a normal call.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "EngineFixture.h"

namespace {

std::string statusLine(const std::string& message)
{
    return message.substr(0, message.find("\r\n"));
}

int statusCode(const std::string& message)
{
    return message.rfind("SIP/2.0 ", 0) == 0 ? std::atoi(message.c_str() + 8) : 0;
}

// A request outside any dialog from `fromPort` on 127.0.0.1 (UDP unless `transport` says TCP).
std::string request(const std::string& method, unsigned fromPort, const std::string& callId,
                    const std::string& headers = "", const std::string& body = "", const std::string& transport = "UDP")
{
    return method + " sip:alice@127.0.0.1 SIP/2.0\r\n"
           "Via: SIP/2.0/" + transport + " 127.0.0.1:" + std::to_string(fromPort) + ";rport;branch=z9hG4bK" + callId + "\r\n"
           "Max-Forwards: 70\r\n"
           "From: <sip:tester@127.0.0.1>;tag=" + callId + "\r\n"
           "To: <sip:alice@127.0.0.1>\r\n" + headers +  // before Call-ID: a cut message loses it
           "Call-ID: " + callId + "\r\n"
           "CSeq: 1 " + method + "\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The answer to the request with this Call-ID, skipping others; empty when none came.
std::string answerTo(RawSipSocket& socket, const std::string& callId, std::chrono::milliseconds limit = 5s)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        const std::string message = socket.receive(100ms);
        if (statusCode(message) >= 200 && message.find("\r\nCall-ID: " + callId + "\r\n") != std::string::npos)
            return message;
    }
    return {};
}

// A TCP connection to the engine's SIP port on 127.0.0.1.
class TcpClient {
public:
    TcpClient()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(5060);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (connected_ && getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) == 0)
            port_ = ntohs(local.sin_port);
    }
    ~TcpClient()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    bool connected() const { return connected_; }
    unsigned port() const { return port_; }
    bool send(const std::string& data) { return ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL) == ssize_t(data.size()); }
    // What arrives within `limit`, up to the end of the first message's headers and body.
    std::string receive(std::chrono::milliseconds limit)
    {
        std::string data;
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char buffer[16384];
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            data.append(buffer, size_t(n));
            if (data.find("\r\n\r\n") != std::string::npos)
                break;
        }
        return data;
    }
    // True once the engine has closed the connection.
    bool closedByPeer(std::chrono::milliseconds limit)
    {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, int(limit.count())) <= 0)
            return false;
        char byte;
        return recv(fd_, &byte, 1, MSG_DONTWAIT) == 0;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    unsigned port_ = 0;
};

class HostileTest : public EngineTest {
protected:
    // Asked over UDP: the engine answers OPTIONS 200.
    bool answersOptions()
    {
        RawSipSocket socket;
        const std::string callId = "probe" + std::to_string(++serial_);
        socket.sendTo(5060, request("OPTIONS", socket.port(), callId));
        return statusCode(answerTo(socket, callId)) == 200;
    }

    // The engine still answers, its account is still registered and a normal call to a far end
    // written by hand is set up and ended.
    void expectStillServing(bool registered = true)
    {
        EXPECT_TRUE(answersOptions()) << "OPTIONS after the hostile input";
        if (registered) {
            pjsua_acc_info info;
            ASSERT_EQ(engine.getAccountInfo(engine.getDefaultAccount(), &info), PJ_SUCCESS);
            EXPECT_EQ(info.status, 200) << "registration";
        }
        RawCallee callee;
        const size_t calls = callCount();
        ASSERT_EQ(engine.makeCall(wideFromNarrow(callee.uri()).c_str()), PJ_SUCCESS);
        const std::string invite = callee.waitForRequest("INVITE");
        ASSERT_FALSE(invite.empty()) << "INVITE of a normal call";
        callee.respond(invite, 200, true);
        ASSERT_TRUE(sink.waitForCalls(calls + 1));
        const int callId = sink.nthCall(calls);
        ASSERT_TRUE(sink.waitForCallState(callId, PJSIP_INV_STATE_CONFIRMED)) << "a normal call";
        EXPECT_EQ(engine.hangupCall(callId, 0), PJ_SUCCESS);
        EXPECT_FALSE(callee.waitForRequest("BYE").empty());
    }

    size_t callCount() const
    {
        size_t n = 0;
        while (sink.nthCall(n) != -1)
            ++n;
        return n;
    }

    int serial_ = 0;
};

// --- requests and bodies ------------------------------------------------------------------------

struct HostileRequest {
    const char* name;
    std::string method;
    std::string headers;
    std::string body;
    int answer;        // the expected status code
    bool allow;        // the answer lists the allowed methods
};

const std::string kMultipartType = "Content-Type: multipart/mixed;boundary=edge\r\n";

// Each request in turn, every one answered as listed; the engine keeps serving afterwards.
TEST_F(HostileTest, HostileRequestsAreAnsweredAndTheEngineKeepsServing)
{
    const std::vector<HostileRequest> cases = {
        // The phone serves neither presence nor messages: refused like other unknown methods,
        // the refresh that used to end the subscription included.
        {"Subscribe", "SUBSCRIBE", "Event: presence\r\nExpires: 600\r\nContact: <sip:tester@127.0.0.1>\r\n", "", 405, true},
        {"Message", "MESSAGE", "Content-Type: text/plain\r\n", "hello", 405, true},
        {"Options", "OPTIONS", "", "", 200, true},
        {"UnknownMethod", "FROBNICATE", "", "", 405, true},
        {"Notify", "NOTIFY", "Event: presence\r\n", "", 400, false},
        // Multipart bodies whose last delimiter ends the buffer.
        {"MultipartClosedAtTheEnd", "OPTIONS", kMultipartType, "--edge\r\nContent-Type: text/plain\r\n\r\nhi\r\n--edge--", 200, true},
        {"MultipartOpenAtTheEnd", "OPTIONS", kMultipartType, "--edge\r\nContent-Type: text/plain\r\n\r\nhi\r\n--edge", 200, true},
        {"MultipartOnlyADelimiter", "OPTIONS", kMultipartType, "--edge", 200, true},
        {"MultipartDelimiterAndCr", "OPTIONS", kMultipartType, "--edge\r", 200, true},
        // Larger than the library's former 4000-byte limit, within what real peers send.
        {"TenKilobyteOptions", "OPTIONS", "X-Padding: " + std::string(10000, 'p') + "\r\n", "", 200, true},
    };
    startRegistered();
    RawSipSocket socket;
    for (const HostileRequest& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string callId = std::string("hostile-") + c.name;
        socket.sendTo(5060, request(c.method, socket.port(), callId, c.headers, c.body));
        const std::string answer = answerTo(socket, callId);
        ASSERT_EQ(statusCode(answer), c.answer) << statusLine(answer);
        const std::string allow = RawCallee::header(answer, "Allow");
        EXPECT_EQ(!allow.empty(), c.allow) << answer;
        if (c.allow) {
            EXPECT_NE(allow.find("INVITE"), std::string::npos) << "printed whole: " << allow;
        }
        EXPECT_EQ(RawCallee::header(answer, "Call-ID"), callId);
    }

    // A subscription's refresh with Expires: 0, in the dialog the first answer would have made.
    const std::string subscribe = request("SUBSCRIBE", socket.port(), "refresh0",
                                          "Event: presence\r\nExpires: 600\r\nContact: <sip:tester@127.0.0.1>\r\n");
    socket.sendTo(5060, subscribe);
    const std::string first = answerTo(socket, "refresh0");
    ASSERT_EQ(statusCode(first), 405) << statusLine(first);
    std::string refresh = subscribe;
    refresh.replace(refresh.find("To: <sip:alice@127.0.0.1>"), 25, "To: " + RawCallee::header(first, "To"));
    refresh.replace(refresh.find("Expires: 600"), 12, "Expires: 0");
    refresh.replace(refresh.find("CSeq: 1 "), 8, "CSeq: 2 ");
    refresh.replace(refresh.find("branch=z9hG4bKrefresh0"), 22, "branch=z9hG4bKrefresh1");
    socket.sendTo(5060, refresh);
    const std::string second = answerTo(socket, "refresh0");
    EXPECT_EQ(statusCode(second), 481) << "no such subscription: " << statusLine(second);
    expectStillServing();
}

// --- Service-Route ------------------------------------------------------------------------------

struct ServiceRouteCase {
    const char* name;
    int headers;         // Service-Route headers in the registrar's answer
    int urisPerHeader;
};
void PrintTo(const ServiceRouteCase& c, std::ostream* os) { *os << c.name; }

class ServiceRoutes : public HostileTest, public ::testing::WithParamInterface<ServiceRouteCase> {};

// A registrar written by hand answers every REGISTER 200 with 40 Service-Route URIs, more than the
// stack keeps: the routes are refused, the account is registered and calls still work.
TEST_P(ServiceRoutes, TooManyAreRefusedAndTheAccountStaysRegistered)
{
    RawSipSocket handWritten;
    _sipserveraccount_t a = account();
    wideCopy(a.registration_server, wideFromNarrow("127.0.0.1:" + std::to_string(handWritten.port())));
    ASSERT_EQ(engine.start(kUserAgent, a), PJ_SUCCESS);

    std::string routes;
    for (int h = 0, uri = 0; h < GetParam().headers; ++h) {
        routes += "Service-Route: ";
        for (int u = 0; u < GetParam().urisPerHeader; ++u, ++uri)
            routes += (u ? ", " : "") + std::string("<sip:hop") + std::to_string(uri) + "@127.0.0.1:9;lr>";
        routes += "\r\n";
    }
    std::string reg;
    for (int i = 0; i < 20 && reg.empty(); ++i) {
        std::string message = handWritten.receive(1s);
        if (message.rfind("REGISTER ", 0) == 0)
            reg = message;
    }
    ASSERT_FALSE(reg.empty()) << "no REGISTER";
    std::string answer = "SIP/2.0 200 OK\r\n";
    answer += "Via: " + RawCallee::header(reg, "Via") + "\r\n";
    answer += "From: " + RawCallee::header(reg, "From") + "\r\n";
    answer += "To: " + RawCallee::header(reg, "To") + ";tag=reg1\r\n";
    answer += "Call-ID: " + RawCallee::header(reg, "Call-ID") + "\r\n";
    answer += "CSeq: " + RawCallee::header(reg, "CSeq") + "\r\n";
    answer += "Contact: " + RawCallee::header(reg, "Contact") + ";expires=300\r\n";
    answer += routes + "Content-Length: 0\r\n\r\n";
    handWritten.sendTo(5060, answer);

    ASSERT_TRUE(sink.waitForRegistration(200));
    expectStillServing();
}

INSTANTIATE_TEST_SUITE_P(Answers, ServiceRoutes,
                         ::testing::Values(ServiceRouteCase{"FortyHeaders", 40, 1},
                                           ServiceRouteCase{"OneHeaderOfForty", 1, 40},
                                           ServiceRouteCase{"FiveHeadersOfEight", 5, 8}),
                         [](const auto& p) { return std::string(p.param.name); });

// --- Speex ---------------------------------------------------------------------------------------

namespace {

// `count` narrowband Speex frames of the lowest bit rate (43 bits each: wideband flag 0, mode 1,
// silence) packed bit after bit.
std::string speexFrames(int count)
{
    std::vector<bool> bits;
    for (int f = 0; f < count; ++f) {
        const bool header[5] = {false, false, false, false, true};
        bits.insert(bits.end(), header, header + 5);
        bits.insert(bits.end(), 38, false);
    }
    std::string bytes((bits.size() + 7) / 8, '\0');
    for (size_t i = 0; i < bits.size(); ++i)
        if (bits[i])
            bytes[i / 8] = char(bytes[i / 8] | (0x80 >> (i % 8)));
    return bytes;
}

std::string rtpPacket(int payloadType, uint16_t seq, uint32_t timestamp, const std::string& payload)
{
    std::string p(12, '\0');
    p[0] = char(0x80);
    p[1] = char(payloadType);
    p[2] = char(seq >> 8);
    p[3] = char(seq);
    for (int i = 0; i < 4; ++i) {
        p[4 + i] = char(timestamp >> (24 - 8 * i));
        p[8 + i] = char(0x5a);
    }
    return p + payload;
}

// The payload type the offer gives `codec` ("speex/8000"), -1 when absent.
int payloadTypeOf(const std::string& sdp, const std::string& codec)
{
    const size_t at = sdp.find(" " + codec);
    if (at == std::string::npos)
        return -1;
    const size_t colon = sdp.rfind("a=rtpmap:", at);
    return colon == std::string::npos ? -1 : std::atoi(sdp.c_str() + colon + 9);
}

}  // namespace

// In a call with Speex, RTP packets that pack far more frames than the stream takes at once.
TEST_F(HostileTest, SpeexPacketWithTooManyFrames)
{
    _sipserveraccount_t a = account();
    wideCopy(a.codec_list, u"speex/8000");
    ASSERT_EQ(engine.start(kUserAgent, a), PJ_SUCCESS);
    ASSERT_TRUE(sink.waitForRegistration(200));

    RawCallee callee;
    ASSERT_EQ(engine.makeCall(wideFromNarrow(callee.uri()).c_str()), PJ_SUCCESS);
    const std::string invite = callee.waitForRequest("INVITE");
    const int pt = payloadTypeOf(invite, "speex/8000");
    ASSERT_GT(pt, 0) << invite;
    const unsigned mediaPort = unsigned(std::atoi(RawCallee::mediaLine(invite).c_str() + 8));
    ASSERT_GT(mediaPort, 0u) << invite;
    RawSipSocket rtp;
    const std::string pts = std::to_string(pt);
    callee.respondWithSdp(invite, 200,
                          "v=0\r\no=raw 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                          "m=audio " + std::to_string(rtp.port()) + " RTP/AVP " + pts + "\r\n"
                          "a=rtpmap:" + pts + " speex/8000\r\na=sendrecv\r\n");
    ASSERT_TRUE(sink.waitForCalls(1));
    const int callId = sink.nthCall(0);
    ASSERT_TRUE(sink.waitForCallState(callId, PJSIP_INV_STATE_CONFIRMED));

    for (uint16_t seq = 1; seq <= 20; ++seq) {
        rtp.sendTo(mediaPort, rtpPacket(pt, seq, seq * 160u * 64u, speexFrames(64)));
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(answersOptions());
    pjsua_call_info info;
    ASSERT_EQ(engine.getCallInfo(callId, &info), PJ_SUCCESS);
    EXPECT_EQ(info.state, PJSIP_INV_STATE_CONFIRMED) << "the call goes on";
    EXPECT_EQ(engine.hangupCall(callId, 0), PJ_SUCCESS);
    ASSERT_TRUE(sink.waitForCallState(callId, PJSIP_INV_STATE_DISCONNECTED));
    expectStillServing();
}

// --- INFO -----------------------------------------------------------------------------------------

struct InfoBody {
    const char* name;
    const char* contentType;
    const char* body;
    int answer;
};

// Every INFO in a call gets exactly one final answer, whatever its body; the stack's own DTMF and
// media-control handling sends none of its own.
TEST_F(HostileTest, EveryInfoGetsOneFinalAnswer)
{
    const std::vector<InfoBody> cases = {
        {"Dtmf", "application/dtmf-relay", "Signal=5\r\nDuration=160", 200},
        {"MalformedDtmf", "application/dtmf-relay", "Signal==5", 200},
        {"MediaControl", "application/media_control+xml",
         "<media_control><vc_primitive><to_encoder><picture_fast_update/></to_encoder></vc_primitive></media_control>", 200},
        {"TrickleIce", "application/trickle-ice-sdpfrag", "a=ice-ufrag:x\r\n", 200},
        {"NoBody", "", "", 400},
    };
    ASSERT_EQ(engine.start(kUserAgent, account()), PJ_SUCCESS);
    ASSERT_TRUE(sink.waitForRegistration(200));
    RawCallee callee;
    ASSERT_EQ(engine.makeCall(wideFromNarrow(callee.uri()).c_str()), PJ_SUCCESS);
    const std::string invite = callee.waitForRequest("INVITE");
    callee.respond(invite, 200, true);
    ASSERT_TRUE(sink.waitForCalls(1));
    ASSERT_TRUE(sink.waitForCallState(sink.nthCall(0), PJSIP_INV_STATE_CONFIRMED));
    for (const InfoBody& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int> answers = callee.finalAnswersInDialog(invite, "INFO", c.contentType, c.body, 1500ms);
        EXPECT_EQ(answers, std::vector<int>{c.answer});
    }
    engine.hangupCall(sink.nthCall(0), 0);
}

// The same over TCP, where the INFO transaction ends as soon as it is answered, so that a second
// answer would leave on its own instead of being absorbed: a call from a far end written by hand on
// one connection, then an INFO in its dialog.
TEST_F(HostileTest, InfoOverTcpGetsOneFinalAnswer)
{
    startRegistered();
    TcpClient caller;
    ASSERT_TRUE(caller.connected());
    std::string received;
    const auto receiveUntil = [&](const std::string& text) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (received.find(text) == std::string::npos && std::chrono::steady_clock::now() < until)
            received += caller.receive(100ms);
        return received.find(text) != std::string::npos;
    };
    const std::string from = std::to_string(caller.port());
    const std::string sdp = "v=0\r\no=t 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                            "m=audio 9 RTP/AVP 0\r\n";
    ASSERT_TRUE(caller.send(request("INVITE", caller.port(), "tcpinfo",
                                    "Contact: <sip:tester@127.0.0.1:" + from + ";transport=tcp>\r\n"
                                    "Content-Type: application/sdp\r\n",
                                    sdp, "TCP")));
    ASSERT_TRUE(receiveUntil("SIP/2.0 180")) << received;
    ASSERT_EQ(engine.answerCall(), PJ_SUCCESS);
    ASSERT_TRUE(receiveUntil("SIP/2.0 200")) << received;
    const std::string ok = received.substr(received.find("SIP/2.0 200"));
    const std::string contact = RawCallee::header(ok, "Contact");
    const std::string target = contact.substr(contact.find('<') + 1, contact.find('>') - contact.find('<') - 1);
    const auto inDialog = [&](const std::string& method, int cseq, const std::string& branch, const std::string& extra) {
        return method + " " + target + " SIP/2.0\r\n"
               "Via: SIP/2.0/TCP 127.0.0.1:" + from + ";rport;branch=z9hG4bK" + branch + "\r\n"
               "Max-Forwards: 70\r\n"
               "From: <sip:tester@127.0.0.1>;tag=tcpinfo\r\n"
               "To: " + RawCallee::header(ok, "To") + "\r\n"
               "Call-ID: tcpinfo\r\n"
               "CSeq: " + std::to_string(cseq) + " " + method + "\r\n" + extra;
    };
    ASSERT_TRUE(caller.send(inDialog("ACK", 1, "tcpack", "Content-Length: 0\r\n\r\n")));
    ASSERT_TRUE(sink.waitForCallState(sink.nthCall(0), PJSIP_INV_STATE_CONFIRMED));

    received.clear();
    const std::string body = "Signal=5\r\nDuration=160";
    ASSERT_TRUE(caller.send(inDialog("INFO", 2, "tcpinfo2",
                                     "Content-Type: application/dtmf-relay\r\n"
                                     "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body)));
    ASSERT_TRUE(receiveUntil("CSeq: 2 INFO")) << "the INFO is answered";
    const auto until = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < until)
        received += caller.receive(100ms);
    EXPECT_EQ(countOf(received, "\r\nCSeq: 2 INFO\r\n"), 1u) << received;
    EXPECT_EQ(received.rfind("SIP/2.0 200", 0), 0u) << received;
    engine.hangupCall(sink.nthCall(0), 0);
    expectStillServing();
}

// --- answers that do not fit --------------------------------------------------------------------

namespace {

// An INVITE from the raw socket whose Record-Route carries `padding` bytes (copied into every
// answer).
std::string paddedInvite(unsigned fromPort, const std::string& callId, size_t padding)
{
    const std::string sdp = "v=0\r\no=t 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                            "m=audio 9 RTP/AVP 0\r\n";
    return request("INVITE", fromPort, callId,
                   "Contact: <sip:tester@127.0.0.1:" + std::to_string(fromPort) + ">\r\n"
                   "Record-Route: <sip:127.0.0.1:" + std::to_string(fromPort) + ";lr;pad=" + std::string(padding, 'r') + ">\r\n"
                   "Content-Type: application/sdp\r\n",
                   sdp);
}

// The next response to `callId` with this code, empty after `limit`.
std::string responseTo(RawSipSocket& socket, const std::string& callId, int code, std::chrono::milliseconds limit = 10s)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        const std::string message = socket.receive(100ms);
        if (statusCode(message) == code && message.find("\r\nCall-ID: " + callId + "\r\n") != std::string::npos)
            return message;
    }
    return {};
}

}  // namespace

// An incoming call whose 200 would exceed the largest message the stack prints (its 180 still
// fits): answerCall reports the failure and ends the call with a final error answer instead of
// leaving it ringing.
TEST_F(HostileTest, AnswerThatCannotBeSentEndsTheCall)
{
    startRegistered();
    RawSipSocket caller;
    // Measure the sizes of the 180 and the 200 of a small call first.
    caller.sendTo(5060, paddedInvite(caller.port(), "measure", 0));
    const std::string ringing = responseTo(caller, "measure", 180);
    ASSERT_FALSE(ringing.empty());
    ASSERT_EQ(engine.answerCall(), PJ_SUCCESS);
    const std::string ok = responseTo(caller, "measure", 200);
    ASSERT_FALSE(ok.empty());
    ASSERT_GT(ok.size(), ringing.size() + 100) << "the SDP answer makes the difference";
    engine.hangupCall(-1, 0);
    ASSERT_TRUE(sink.waitForCallState(sink.nthCall(0), PJSIP_INV_STATE_DISCONNECTED));

    // Padding that leaves the 180 50 bytes below the limit of 16384.
    const size_t padding = 16384 - 50 - ringing.size();
    const std::string invite = paddedInvite(caller.port(), "oversized", padding);
    ASSERT_LE(invite.size(), 16384u) << "the request itself must fit";
    caller.sendTo(5060, invite);
    ASSERT_FALSE(responseTo(caller, "oversized", 180).empty()) << "the 180 fits";
    ASSERT_TRUE(sink.waitForCalls(2));
    const int callId = sink.nthCall(1);
    EXPECT_NE(engine.answerCall(), PJ_SUCCESS) << "the failure is reported";
    EXPECT_FALSE(responseTo(caller, "oversized", 500).empty()) << "a final error answer";
    EXPECT_TRUE(sink.waitForCallState(callId, PJSIP_INV_STATE_DISCONNECTED)) << "the call ends";
    expectStillServing();
}

// Offers of audio and further video and audio lines: one with as many lines as the stack keeps is
// answered line for line; one with more is refused at once (an answer may not leave lines out);
// and the engine keeps serving.
TEST_F(HostileTest, OffersWithManyMediaLines)
{
    startRegistered();
    const struct {
        int lines;
        bool answered;
    } cases[] = {{8, true}, {12, false}};
    size_t calls = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines");
        const std::string callId = "lines" + std::to_string(c.lines);
        std::string sdp = "v=0\r\no=t 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                          "m=audio 9 RTP/AVP 0\r\n";
        for (int i = 1; i < c.lines; ++i)
            sdp += (i % 2 ? "m=video " : "m=audio ") + std::to_string(10000 + 2 * i) + (i % 2 ? " RTP/AVP 34\r\n" : " RTP/AVP 8\r\n");
        RawSipSocket caller;
        caller.sendTo(5060, request("INVITE", caller.port(), callId,
                                    "Contact: <sip:tester@127.0.0.1:" + std::to_string(caller.port()) + ">\r\n"
                                    "Content-Type: application/sdp\r\n",
                                    sdp));
        if (c.answered) {
            ASSERT_FALSE(responseTo(caller, callId, 180).empty()) << "it rings";
            ASSERT_TRUE(sink.waitForCalls(++calls));
            const int call = sink.nthCall(calls - 1);
            ASSERT_EQ(engine.answerCall(), PJ_SUCCESS);
            const std::string ok = responseTo(caller, callId, 200);
            ASSERT_FALSE(ok.empty()) << "answered";
            EXPECT_EQ(countOf(ok, "\r\nm="), size_t(c.lines)) << ok;
            engine.hangupCall(call, 0);
            EXPECT_TRUE(sink.waitForCallState(call, PJSIP_INV_STATE_DISCONNECTED));
        } else {
            const std::string final = answerTo(caller, callId, 10s);
            EXPECT_GE(statusCode(final), 400) << final;
            EXPECT_EQ(callCount(), calls) << "no call rang";
        }
    }
    expectStillServing();
}

// --- TCP saturation ---------------------------------------------------------------------------------

// 500 connections held open, silent or with half a request, do not lock a new TCP peer out.
TEST_F(HostileTest, HeldTcpConnectionsLeaveRoomForNewPeers)
{
    // Both ends of every connection are in this process.
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
    ASSERT_GE(files.rlim_cur, 1200u) << "not enough open files allowed for the test";

    startRegistered();
    std::vector<std::unique_ptr<TcpClient>> held;
    for (int i = 0; i < 500; ++i) {
        held.push_back(std::make_unique<TcpClient>());
        ASSERT_TRUE(held.back()->connected()) << "connection " << i;
        if (i % 2)
            held.back()->send("OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/TCP 127.0.0.1:1;branch=z9hG4bKhalf");
    }
    TcpClient peer;
    ASSERT_TRUE(peer.connected());
    ASSERT_TRUE(peer.send(request("OPTIONS", peer.port(), "tcp-new-peer", "", "", "TCP")));
    EXPECT_EQ(statusCode(peer.receive(10s)), 200) << "a new TCP peer is answered";
    expectStillServing();
}

// Incoming connections that stay silent or hold half a message are closed after about 30 s.
TEST_F(HostileTest, IdleTcpConnectionsAreClosed)
{
    startRegistered();
    TcpClient silent, partial;
    ASSERT_TRUE(silent.connected() && partial.connected());
    ASSERT_TRUE(partial.send("OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/TCP"));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(silent.closedByPeer(45s)) << "silent connection";
    EXPECT_TRUE(partial.closedByPeer(5s)) << "connection with a partial message";
    EXPECT_GE(std::chrono::steady_clock::now() - start, 25s) << "not before their time";
}

// --- the worker thread and the sound device ---------------------------------------------------------

// Short calls one after another, with pauses longer than the stack's idle time of the sound
// device (so that each call opens it again and each pause closes it), while a probe asks OPTIONS
// every 50 ms: the SIP worker is never held up by the device; the longest pause between two
// answers stays below one second.
TEST_F(HostileTest, SipIsAnsweredThroughShortCalls)
{
    startRegistered();
    PjsuaPeer::Options options;
    options.user = kBob;
    options.autoAnswer = 200;
    PjsuaPeer bob(registrar, options);
    ASSERT_TRUE(bob.waitRegistered()) << bob.log();

    std::atomic<bool> probing{true};
    std::vector<std::chrono::steady_clock::time_point> answers;
    std::thread probe([&] {
        RawSipSocket socket;
        for (int n = 0; probing; ++n) {
            const std::string callId = "gap" + std::to_string(n);
            socket.sendTo(5060, request("OPTIONS", socket.port(), callId));
            if (!answerTo(socket, callId, 3s).empty())
                answers.push_back(std::chrono::steady_clock::now());
            std::this_thread::sleep_for(50ms);
        }
    });
    for (int i = 0; i < 12; ++i) {
        const size_t calls = callCount();
        ASSERT_EQ(call("bob"), PJ_SUCCESS);
        ASSERT_TRUE(sink.waitForCalls(calls + 1));
        const int callId = sink.nthCall(calls);
        ASSERT_TRUE(sink.waitForCallState(callId, PJSIP_INV_STATE_CONFIRMED));
        std::this_thread::sleep_for(300ms);
        engine.hangupCall(callId, 0);
        ASSERT_TRUE(sink.waitForCallState(callId, PJSIP_INV_STATE_DISCONNECTED));
        std::this_thread::sleep_for(1300ms);  // past the stack's idle time of the sound device
    }
    probing = false;
    probe.join();

    ASSERT_GT(answers.size(), 20u);
    std::chrono::steady_clock::duration longest{};
    for (size_t i = 1; i < answers.size(); ++i)
        longest = std::max(longest, answers[i] - answers[i - 1]);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(longest).count();
    RecordProperty("longest_gap_ms", int(ms));
    EXPECT_LT(ms, 1000) << "longest pause between OPTIONS answers";
}

}  // namespace
