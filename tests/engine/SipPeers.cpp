#include "SipPeers.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

sockaddr_in loopback(unsigned port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool canBind(int type, unsigned port)
{
    int fd = socket(AF_INET, type, 0);
    sockaddr_in address = loopback(port);
    bool ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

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
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A command line for /bin/sh; our arguments hold no quotes.
std::string quoted(const std::vector<std::string>& argv)
{
    std::string line;
    for (const std::string& a : argv)
        line += (line.empty() ? "'" : " '") + a + "'";
    return line;
}

}  // namespace

ScratchDir::ScratchDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "zavoly-engine-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

unsigned freeLocalPort()
{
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
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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
    std::vector<std::string> argv = {"kamailio", "-f", dir + "/kamailio.cfg", "-DD", "-E", "-m", "32", "-M", "8",
                                     "-Y", dir, "-P", dir + "/kamailio.pid", "-w", dir};
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/bin/sh", "-c", "exec " + quoted(argv) + " >'" + dir + "/kamailio.log' 2>&1"});
    if (!waitUntil([&] { return acceptsTcp(port_) || !process_->running(); }, 20s) || !process_->running())
        throw std::runtime_error("kamailio did not start:\n" + log());
}

bool Registrar::waitForLog(const std::string& text, std::chrono::milliseconds limit) const
{
    return waitUntil([&] { return log().find(text) != std::string::npos; }, limit);
}

// --- PjsuaPeer ----------------------------------------------------------------------------------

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
    if (options.nullAudio)
        argv.push_back("--null-audio");
    if (options.autoAnswer)
        argv.push_back("--auto-answer=" + std::to_string(options.autoAnswer));
    argv.insert(argv.end(), options.extra.begin(), options.extra.end());
    process_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/bin/sh", "-c", "exec " + quoted(argv) + " <'" + fifo + "' >'" + dir + "/pjsua.log' 2>&1"});
}

PjsuaPeer::~PjsuaPeer()
{
    process_.reset();
    if (console_ >= 0)
        close(console_);
}

void PjsuaPeer::type(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines) {
        std::string text = line + "\n";
        if (write(console_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("cannot write to pjsua");
    }
}

size_t PjsuaPeer::count(const std::string& text) const
{
    const std::string all = log();
    size_t n = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size()))
        ++n;
    return n;
}

bool PjsuaPeer::waitForLog(const std::string& text, size_t times, std::chrono::milliseconds limit) const
{
    return waitUntil([&] { return count(text) >= times; }, limit);
}

// --- RawSipSocket -------------------------------------------------------------------------------

RawSipSocket::RawSipSocket()
{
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
    if (poll(&p, 1, static_cast<int>(limit.count())) <= 0)
        return {};
    char buffer[65536];
    ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// --- SoundRig -----------------------------------------------------------------------------------

namespace {

bool acceptsUnix(const std::string& path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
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
    std::ofstream(dir / "pulse.pa") << "load-module module-native-protocol-unix auth-anonymous=1 socket="
                                    << (dir / "native").string() << "\n"
                                    << "load-module module-null-sink sink_name=speaker\n"
                                    << "load-module module-null-sink sink_name=microphone\n"
                                    << "set-default-sink speaker\n"
                                    << "set-default-source microphone.monitor\n";
    std::ofstream(dir / "home" / ".asoundrc") << "pcm.!default { type pulse }\nctl.!default { type pulse }\n";

    ChildProcess::Options options;
    options.environment = {{"XDG_RUNTIME_DIR", (dir / "run").string()}, {"HOME", (dir / "home").string()}};
    std::vector<std::string> argv = {"pulseaudio", "-n", "-F", (dir / "pulse.pa").string(), "--daemonize=no",
                                     "--exit-idle-time=-1", "--use-pid-file=no", "--log-target=stderr"};
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/bin/sh", "-c", "exec " + quoted(argv) + " >'" + (dir / "pulse.log").string() + "' 2>&1"},
        options);
    if (!waitUntil([&] { return acceptsUnix((dir / "native").string()) || !process_->running(); }, 20s) ||
        !process_->running())
        throw std::runtime_error("pulseaudio did not start:\n" + readWholeFile(dir / "pulse.log"));

    // This process reaches it through ALSA: the private home's .asoundrc and the server's socket.
    setenv("HOME", (dir / "home").string().c_str(), 1);
    setenv("PULSE_SERVER", server().c_str(), 1);
}

SoundRig::~SoundRig()
{
    process_.reset();
}

SoundRig::Recording::Recording(const SoundRig& rig) : file_(rig.dir_.path() / "speaker.raw")
{
    ChildProcess::Options options;
    options.environment = {{"PULSE_SERVER", rig.server()}};
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"parecord", "--device=speaker.monitor", "--raw", "--format=s16le", "--rate=16000",
                                 "--channels=1", "--latency-msec=20", file_.string()},
        options);
}

std::vector<int16_t> SoundRig::Recording::samples() const
{
    const std::string bytes = readWholeFile(file_);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

bool SoundRig::Recording::waitForSound(int level, std::chrono::milliseconds limit) const
{
    return waitUntil(
        [&] {
            for (int16_t s : samples())
                if (s >= level || s <= -level)
                    return true;
            return false;
        },
        limit);
}
