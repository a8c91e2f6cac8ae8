/*
 * Starts and drives the real processes the engine tests talk to, and builds SIP and audio by hand.
 * Registrar, PjsuaPeer and SoundRig each own a scratch folder and a child started as "/bin/sh -c
 * exec …", with its output redirected into a log file in that folder. Registrar and SoundRig then
 * poll until the server accepts connections, or throw with that log; tests later reread the logs
 * and poll again through waitUntil. RawCallee copies headers out of a received INVITE to answer it
 * or to send requests inside its dialog, always to the engine on 5060. SoundRig also changes this
 * process's environment, so it has to exist before the engine opens sound.
 */
#include "SipPeers.h"

#include "core/oxText.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Port 0 lets the kernel pick a free port when the address is bound.
sockaddr_in loopback(unsigned port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// True when a socket of this type can bind the port right now; the socket is closed again at once.
bool canBind(int type, unsigned port)
{
    int fd = socket(AF_INET, type, 0);
    sockaddr_in address = loopback(port);
    bool ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// A connect succeeds only while something listens on the port, so this is the registrar's
// readiness test.
bool acceptsTcp(unsigned port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(port);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so a `to` that contains `from` is not replaced
    // again. For example, with "@PORT@" replaced by "5070", the next search starts 4 characters
    // after the match.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A command line for /bin/sh; our arguments hold no quotes.
std::string quoted(const std::vector<std::string>& argv)
{
    // Each argument is wrapped in single quotes and the arguments are joined by spaces, e.g.
    // {"kamailio", "-f", "x"} becomes 'kamailio' '-f' 'x'.
    std::string line;
    for (const std::string& a : argv)
        line += (line.empty() ? "'" : " '") + a + "'";
    return line;
}

}  // namespace

ScratchDir::ScratchDir()
{
    // mkdtemp replaces the XXXXXX in the string's own buffer, so `pattern` then holds the created
    // folder's path.
    std::string pattern = (std::filesystem::temp_directory_path() / "zavoly-engine-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir()
{
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

unsigned freeLocalPort()
{
    // An ephemeral port is taken from the kernel and then checked for both TCP and UDP, because
    // kamailio listens on both. 5060 is skipped because the hand-made requests are sent to the
    // engine there. After 50 ports that fail the checks, this throws.
    for (int attempt = 0; attempt < 50; ++attempt) {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        close(fd);
        unsigned port = ntohs(address.sin_port);
        if (port != 5060 && canBind(SOCK_STREAM, port) && canBind(SOCK_DGRAM, port))
            return port;
    }
    throw std::runtime_error("no free port");
}

std::string readWholeFile(const std::filesystem::path& file)
{
    // A missing file gives an empty string, so logs can be read before the process has created
    // them.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

size_t countOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    // The search advances by one character, so matches may overlap: "aaa" holds "aa" twice here,
    // but only once for PjsuaPeer::count.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// --- Registrar ----------------------------------------------------------------------------------

Registrar::Registrar()
{
    port_ = freeLocalPort();
    std::string config = readWholeFile(std::filesystem::path(ZAVOLY_TEST_DATA) / "kamailio.cfg.in");
    config = replaceAll(config, "@PORT@", std::to_string(port_));
    config = replaceAll(config, "@REALM@", domain());
    config = replaceAll(config, "@MODULES@", KAMAILIO_MODULES);
    std::ofstream(dir_.path() / "kamailio.cfg") << config;

    const std::string dir = dir_.path().string();
    // -DD and -E keep kamailio in the foreground and logging to stderr, so the redirection below
    // fills kamailio.log. Its pid file and working files stay inside the scratch folder.
    std::vector<std::string> argv = {"kamailio", "-f", dir + "/kamailio.cfg", "-DD", "-E", "-m", "32", "-M", "8",
                                     "-Y", dir, "-P", dir + "/kamailio.pid", "-w", dir};
    // "exec" replaces the shell with kamailio, so the child's PID is the server itself and
    // stopping it stops kamailio.
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/bin/sh", "-c", "exec " + quoted(argv) + " >'" + dir + "/kamailio.log' 2>&1"});
    // The wait also ends when the process exits. The second running() check then turns an early
    // exit into an exception carrying the log.
    if (!waitUntil([&] { return acceptsTcp(port_) || !process_->running(); }, 20s) || !process_->running())
        throw std::runtime_error("kamailio did not start:\n" + log());
}

bool Registrar::waitForLog(const std::string& text, std::chrono::milliseconds limit) const
{
    // The whole log is reread on each check.
    return waitUntil([&] { return log().find(text) != std::string::npos; }, limit);
}

// --- PjsuaPeer ----------------------------------------------------------------------------------

std::unique_ptr<PjsuaPeer> registeredPeer(const Registrar& registrar, const SipUser& user, int autoAnswer,
                                          std::vector<std::string> extra)
{
    PjsuaPeer::Options options;
    options.user = user;
    options.autoAnswer = autoAnswer;
    options.extra = std::move(extra);
    auto peer = std::make_unique<PjsuaPeer>(registrar, options);
    // EXPECT_TRUE marks the test failed without aborting it, so the peer is returned even when
    // registration failed.
    EXPECT_TRUE(peer->waitRegistered()) << peer->log();
    return peer;
}

PjsuaPeer::PjsuaPeer(const Registrar& registrar, const Options& options)
{
    const std::string dir = dir_.path().string();
    const std::string fifo = dir + "/console";
    if (mkfifo(fifo.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo failed");
    // Held open for reading and writing, so that the client never sees the end of its input.
    console_ = open(fifo.c_str(), O_RDWR | O_CLOEXEC);

    // Line-buffered, so that its log shows each line as it happens.
    std::vector<std::string> argv = {
        "stdbuf", "-oL", "-eL", PJSUA_PEER,
        "--id=" + registrar.uri(options.user.name),
        "--registrar=sip:" + registrar.domain(),
        "--realm=" + registrar.domain(),
        "--username=" + std::string(options.user.name),
        "--password=" + std::string(options.user.password),
        "--local-port=" + std::to_string(freeLocalPort()),
        "--rtp-port=" + std::to_string(freeLocalPort()),
        "--ip-addr=127.0.0.1",
        "--bound-addr=127.0.0.1",
        "--no-tcp",
        "--max-calls=8",
        "--log-level=4",
        "--app-log-level=4",
        "--no-color",
    };
    // --null-audio is the default in Options; a test must turn it off to give pjsua a sound
    // device.
    if (options.nullAudio)
        argv.push_back("--null-audio");
    // Zero leaves out --auto-answer, so pjsua waits for a typed answer.
    if (options.autoAnswer)
        argv.push_back("--auto-answer=" + std::to_string(options.autoAnswer));
    // Extra options come last, after the fixed ones.
    argv.insert(argv.end(), options.extra.begin(), options.extra.end());
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/bin/sh", "-c", "exec " + quoted(argv) + " <'" + fifo + "' >'" + dir + "/pjsua.log' 2>&1"});
}

PjsuaPeer::~PjsuaPeer()
{
    // pjsua is stopped first and the console is closed after it, so the client never sees the end
    // of its input while it runs.
    process_.reset();
    if (console_ >= 0)
        close(console_);
}

void PjsuaPeer::type(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines) {
        std::string text = line + "\n";
        // A short write is treated as a failure; each line is sent with its newline as one write.
        if (write(console_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("cannot write to pjsua");
    }
}

size_t PjsuaPeer::count(const std::string& text) const
{
    const std::string all = log();
    size_t n = 0;
    // Unlike countOf, matches do not overlap: the search resumes after the whole match.
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size()))
        ++n;
    return n;
}

bool PjsuaPeer::waitForLog(const std::string& text, size_t times, std::chrono::milliseconds limit) const
{
    // The log is reread on every check until it holds `text` at least `times` times.
    return waitUntil([&] { return count(text) >= times; }, limit);
}

// --- RawSipSocket -------------------------------------------------------------------------------

RawSipSocket::RawSipSocket()
{
    // Binding port 0 and reading the address back with getsockname gives the port the kernel
    // chose.
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot bind a UDP socket");
    port_ = ntohs(address.sin_port);
}

RawSipSocket::~RawSipSocket()
{
    close(fd_);
}

void RawSipSocket::sendTo(unsigned port, const std::string& datagram)
{
    sockaddr_in address = loopback(port);
    sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
}

std::string RawSipSocket::receive(std::chrono::milliseconds limit)
{
    pollfd p{fd_, POLLIN, 0};
    // A timeout or a poll error gives an empty string, the same as no datagram.
    if (poll(&p, 1, static_cast<int>(limit.count())) <= 0)
        return {};
    // 65536 bytes is enough for the largest UDP datagram.
    char buffer[65536];
    ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// --- RawCallee ---------------------------------------------------------------------------------

namespace {

std::vector<std::string> headerLines(const std::string& message, const std::string& name)
{
    std::vector<std::string> lines;
    // Parsing starts after the first CRLF, which skips the request or status line, and stops at
    // the empty line that ends the headers. A name matches case-insensitively, and only when the
    // colon follows it directly: "Via:" matches, while "Via :" and "Vias:" do not.
    size_t at = message.find("\r\n");
    while (at != std::string::npos) {
        const size_t next = message.find("\r\n", at + 2);
        if (next == std::string::npos || next == at + 2)
            break;
        const std::string line = message.substr(at + 2, next - at - 2);
        const size_t colon = line.find(':');
        if (colon != std::string::npos && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0 &&
            colon == name.size())
            lines.push_back(line);
        at = next;
    }
    return lines;
}

std::string valueOf(const std::string& line)
{
    const size_t colon = line.find(':');
    // Spaces after the colon are skipped; a value made only of spaces gives an empty string.
    size_t begin = line.find_first_not_of(' ', colon + 1);
    return begin == std::string::npos ? std::string() : line.substr(begin);
}

// The URI inside a header value's angle brackets, or the value itself.
std::string uriOf(const std::string& value)
{
    // Without a '<', find('>', npos) also returns npos, so the value comes back unchanged.
    // "<sip:a@h>;x=1" gives "sip:a@h".
    const size_t open = value.find('<');
    const size_t close = value.find('>', open);
    return open == std::string::npos || close == std::string::npos ? value : value.substr(open + 1, close - open - 1);
}

std::string sdpAnswer()
{
    // A fixed SDP answer offering only payload type 0 (PCMU).
    return "v=0\r\no=raw 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
           "m=audio 49170 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=sendrecv\r\n";
}

}  // namespace

std::string RawCallee::header(const std::string& message, const std::string& name)
{
    const auto lines = headerLines(message, name);
    return lines.empty() ? std::string() : valueOf(lines.front());
}

std::string RawCallee::mediaLine(const std::string& message)
{
    // The leading CRLF makes only an m= line at the start of a line count. When no CRLF follows
    // it, substr clamps the length and returns the rest of the message.
    const size_t at = message.find("\r\nm=audio ");
    if (at == std::string::npos)
        return {};
    return message.substr(at + 2, message.find("\r\n", at + 2) - at - 2);
}

std::string RawCallee::waitForRequest(const std::string& method, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        // The remaining time is kept at one millisecond or more, so poll never gets zero, which
        // returns at once, or a negative value, which waits without end.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        std::string message = socket_.receive(std::max(left, 1ms));
        // The method must be followed by a space, so responses, which start with "SIP/2.0", and
        // other methods are dropped.
        if (message.rfind(method + " ", 0) == 0)
            return message;
    }
    return {};
}

void RawCallee::respond(const std::string& invite, int code, bool withSdp)
{
    respondWithSdp(invite, code, withSdp ? sdpAnswer() : std::string());
}

void RawCallee::respondWithSdp(const std::string& invite, int code, const std::string& body)
{
    const bool withSdp = !body.empty();
    // The reason phrase depends only on the code: 180 gets Ringing, other provisional codes get
    // Session Progress, and every final code gets OK.
    std::string response = "SIP/2.0 " + std::to_string(code) + (code >= 200 ? " OK" : code == 180 ? " Ringing" : " Session Progress") + "\r\n";
    // Every Via line is copied in its original order, as a SIP response must carry them.
    for (const std::string& via : headerLines(invite, "Via"))
        response += via + "\r\n";
    response += "From: " + header(invite, "From") + "\r\n";
    // The fixed tag raw1 is also the From tag in finalAnswersInDialog, so the responses and the
    // later requests belong to one dialog.
    response += "To: " + header(invite, "To") + ";tag=raw1\r\n";
    response += "Call-ID: " + header(invite, "Call-ID") + "\r\n";
    response += "CSeq: " + header(invite, "CSeq") + "\r\n";
    response += "Contact: <sip:raw@127.0.0.1:" + std::to_string(socket_.port()) + ">\r\n";
    if (withSdp)
        response += "Content-Type: application/sdp\r\n";
    response += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    socket_.sendTo(5060, response);
}

int RawCallee::sendInDialog(const std::string& invite, const std::string& method, const std::string& contentType,
                            const std::string& body)
{
    const std::vector<int> answers = finalAnswersInDialog(invite, method, contentType, body, 0ms);
    // With a zero window the wait ends at the first final answer, so there is at most one answer.
    return answers.empty() ? 0 : answers.front();
}

std::vector<int> RawCallee::finalAnswersInDialog(const std::string& invite, const std::string& method,
                                                 const std::string& contentType, const std::string& body,
                                                 std::chrono::milliseconds window)
{
    // Incrementing cseq_ gives every request its own CSeq and branch, starting at 101. Responses
    // are matched by that branch.
    const std::string branch = "z9hG4bKraw" + std::to_string(++cseq_);
    // The request goes to the engine's Contact. From and To are swapped relative to the INVITE,
    // because the callee is now the sender.
    std::string request = method + " " + uriOf(header(invite, "Contact")) + " SIP/2.0\r\n";
    request += "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(socket_.port()) + ";branch=" + branch + "\r\n";
    request += "From: " + header(invite, "To") + ";tag=raw1\r\n";
    request += "To: " + header(invite, "From") + "\r\n";
    request += "Call-ID: " + header(invite, "Call-ID") + "\r\n";
    request += "CSeq: " + std::to_string(cseq_) + " " + method + "\r\n";
    request += "Max-Forwards: 70\r\n";
    if (!contentType.empty())
        request += "Content-Type: " + contentType + "\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    socket_.sendTo(5060, request);
    // Until the first final answer (10 s at most), then `window` longer.
    std::vector<int> answers;
    auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
        // Receiving with 100 ms timeouts lets the loop check its deadline at least that often.
        const std::string message = socket_.receive(100ms);
        if (message.rfind("SIP/2.0 ", 0) == 0 && message.find(branch) != std::string::npos) {
            // The code is read just after "SIP/2.0 ": "SIP/2.0 487 Request Terminated" gives 487.
            const int code = std::atoi(message.c_str() + 8);
            if (code < 200)
                continue;
            // Only the first final answer moves the deadline, to now plus `window`; later answers
            // are collected until then.
            if (answers.empty())
                until = std::chrono::steady_clock::now() + window;
            answers.push_back(code);
        }
    }
    return answers;
}

// --- SoundRig -----------------------------------------------------------------------------------

namespace {

bool acceptsUnix(const std::string& path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying at most size-1 bytes into the zero-filled struct keeps the path terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

}  // namespace

SoundRig::SoundRig()
{
    const std::filesystem::path dir = dir_.path();
    std::filesystem::create_directories(dir / "run");
    std::filesystem::create_directories(dir / "home");
    // The native socket sits in the scratch folder with anonymous auth. The microphone's monitor
    // as default source means that what Playback plays into "microphone" is what the phone
    // captures.
    std::ofstream(dir / "pulse.pa") << "load-module module-native-protocol-unix auth-anonymous=1 socket="
                                    << (dir / "native").string() << "\n"
                                    << "load-module module-null-sink sink_name=speaker\n"
                                    << "load-module module-null-sink sink_name=microphone\n"
                                    << "load-module module-null-sink sink_name=headset\n"
                                    << "set-default-sink speaker\n"
                                    << "set-default-source microphone.monitor\n";
    // The .asoundrc goes into the private home, so only processes given that HOME see these PCMs.
    std::ofstream(dir / "home" / ".asoundrc")
        << "pcm.!default { type pulse }\nctl.!default { type pulse }\n"
        << "pcm.headset { type asym playback.pcm { type pulse device headset }\n"
           "  capture.pcm { type pulse device headset.monitor }\n"
           "  hint { show on description \"Headset\" } }\n"
        << "pcm.earpiece { type asym playback.pcm { type pulse device headset }\n"
           "  hint { show on description \"Earpiece\" } }\n"
        << "pcm.dictaphone { type asym capture.pcm { type pulse device headset.monitor }\n"
           "  hint { show on description \"Dictaphone\" } }\n";

    ChildProcess::Options options;
    // A private runtime folder and home keep the server away from any user session.
    options.environment = {{"XDG_RUNTIME_DIR", (dir / "run").string()}, {"HOME", (dir / "home").string()}};
    // -n skips the default script, so only pulse.pa's modules load. An exit-idle-time of -1 keeps
    // the server running while no client is connected.
    std::vector<std::string> argv = {"pulseaudio", "-n", "-F", (dir / "pulse.pa").string(), "--daemonize=no",
                                     "--exit-idle-time=-1", "--use-pid-file=no", "--log-target=stderr"};
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/bin/sh", "-c", "exec " + quoted(argv) + " >'" + (dir / "pulse.log").string() + "' 2>&1"},
        options);
    // This follows the same pattern as the registrar: wait for the socket or for an early exit,
    // then throw with the log.
    if (!waitUntil([&] { return acceptsUnix((dir / "native").string()) || !process_->running(); }, 20s) ||
        !process_->running())
        throw std::runtime_error("pulseaudio did not start:\n" + readWholeFile(dir / "pulse.log"));

    // This process reaches it through ALSA: the private home's .asoundrc and the server's socket.
    setenv("HOME", (dir / "home").string().c_str(), 1);
    // setenv changes this whole process; EngineTest declares `sound` before `engine`, so these
    // values are set before the engine is constructed.
    setenv("PULSE_SERVER", server().c_str(), 1);
}

SoundRig::~SoundRig()
{
    process_.reset();
}

SoundRig::Recording::Recording(const SoundRig& rig, unsigned channels, const std::string& sink)
{
    // The counter gives each recording its own file, e.g. speaker-0.raw, then speaker-1.raw.
    static std::atomic<int> serial{0};
    file_ = rig.dir_.path() / (sink + "-" + std::to_string(serial++) + ".raw");
    ChildProcess::Options options;
    options.environment = {{"PULSE_SERVER", rig.server()}};
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"parecord", "--device=" + sink + ".monitor", "--raw", "--format=s16le",
                                 "--rate=16000", "--channels=" + std::to_string(channels), "--latency-msec=20",
                                 file_.string()},
        options);
}

size_t SoundRig::Recording::sampleCount() const
{
    std::error_code ignored;
    const auto bytes = std::filesystem::file_size(file_, ignored);
    // Two bytes per sample across all channels; a missing file counts as zero.
    return ignored ? 0 : static_cast<size_t>(bytes / 2);
}

bool SoundRig::Recording::waitForSamples(size_t count, std::chrono::milliseconds limit) const
{
    // The exists check comes first, because file_size throws when the file is not yet there.
    return waitUntil([&] { return std::filesystem::exists(file_) && std::filesystem::file_size(file_) / 2 >= count; },
                     limit);
}

SoundRig::Playback::Playback(const SoundRig& rig, const std::filesystem::path& wav, const std::string& sink)
{
    ChildProcess::Options options;
    options.environment = {{"PULSE_SERVER", rig.server()}};
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"paplay", "--device=" + sink, "--latency-msec=20", wav.string()}, options);
}

// Each stream is one line of pactl's short listing; empty lines are not counted.
size_t SoundRig::streams(const std::string& kind) const
{
    ChildProcess::Options options;
    options.environment = {{"PULSE_SERVER", server()}};
    options.captureOutput = true;
    ChildProcess pactl({"pactl", "list", "short", kind}, options);
    size_t n = 0;
    std::string line;
    while (pactl.readLine(line))
        if (!line.empty())
            ++n;
    return n;
}

void writeToneWav(const std::filesystem::path& file, double frequency, int amplitude, double seconds, unsigned rate)
{
    // The sample count is truncated: 0.5 s at 16000 Hz gives 8000 samples and 16000 data bytes.
    const auto count = static_cast<uint32_t>(seconds * rate);
    std::string data(count * 2, '\0');
    for (uint32_t i = 0; i < count; ++i) {
        const auto s = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * frequency * i / rate)));
        // Each sample is stored low byte first, as WAV requires.
        data[2 * i] = static_cast<char>(s & 0xff);
        data[2 * i + 1] = static_cast<char>((s >> 8) & 0xff);
    }
    auto le = [](uint32_t v, int bytes) {
        std::string out;
        for (int b = 0; b < bytes; ++b)
            out += static_cast<char>((v >> (8 * b)) & 0xff);
        return out;
    };
    std::ofstream out(file, std::ios::binary);
    // The header is a standard 44-byte PCM WAV header: the RIFF size is 36 plus the data bytes,
    // then the fmt chunk (size 16, format 1, one channel, the rate, rate*2 bytes per second, block
    // 2, 16 bits) and the data chunk.
    out << "RIFF" << le(36 + count * 2, 4) << "WAVE" << "fmt " << le(16, 4) << le(1, 2) << le(1, 2) << le(rate, 4)
        << le(rate * 2, 4) << le(2, 2) << le(16, 2) << "data" << le(count * 2, 4) << data;
}

std::vector<int16_t> SoundRig::Recording::samples() const
{
    const std::string bytes = readWholeFile(file_);
    // An odd trailing byte from a write still in progress is left out.
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

bool SoundRig::Recording::waitForSound(int level, std::chrono::milliseconds limit) const
{
    return waitUntil(
        [&] {
            // The whole file is reread on every check. With level 1000, a sample of -1200 counts
            // as sound.
            for (int16_t s : samples())
                if (s >= level || s <= -level)
                    return true;
            return false;
        },
        limit);
}

_sipserveraccount_t sipAccount(const Registrar& registrar, const SipUser& user, uint16_t expiry)
{
    _sipserveraccount_t a{};
    wideCopy(a.username, wideFromNarrow(user.name));
    wideCopy(a.password, wideFromNarrow(user.password));
    wideCopy(a.domain, wideFromNarrow(registrar.domain()));
    wideCopy(a.auth_scheme, u"Digest");
    wideCopy(a.registration_server, wideFromNarrow(registrar.domain()));
    // Both codecs are listed as one semicolon-separated string.
    wideCopy(a.codec_list, u"PCMU;PCMA");
    a.reg_expiry = expiry;
    return a;
}
