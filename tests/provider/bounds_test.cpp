// Answers that would grow after they arrive: a compressed transfer coding nobody asked for, an
// entity declared once and referenced many times. A server of the test's own sends them; each
// exchange runs in a child process whose peak memory is compared with a normal exchange's.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "ProviderFixture.h"

namespace {

// Answers every connection on 127.0.0.1 with the same bytes, after reading the request head.
class CannedServer {
public:
    // Binding port 0 lets the kernel pick a free loopback port, and getsockname reads back which
    // one. If socket, bind, listen or getsockname fails, the constructor returns early: port_
    // stays 0 and no serving thread is started.
    explicit CannedServer(std::string answer) : answer_(std::move(answer))
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd_, 8) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // stopping_ is set before the shutdown, so the loop ends even between accepts. Shutting down
    // the listening socket wakes a blocked accept4 with an error, so serve returns and join cannot
    // hang.
    ~CannedServer()
    {
        stopping_ = true;
        shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        close(fd_);
    }
    uint16_t port() const { return port_; }

private:
    // Handles one client at a time. It reads until the blank line that ends the request head, or
    // until the peer closes or a read fails, and ignores what the head says. It then writes the
    // whole canned answer and closes, and the close marks the end of a body that has no length.
    void serve()
    {
        while (!stopping_) {
            int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            std::string head;
            char buffer[4096];
            // Reading stops once the head's terminator has arrived, so any bytes sent after it are
            // left unread.
            for (ssize_t n; head.find("\r\n\r\n") == std::string::npos && (n = read(client, buffer, sizeof buffer)) > 0;)
                head.append(buffer, static_cast<size_t>(n));
            for (size_t done = 0; done < answer_.size();) {
                // send may write fewer bytes than asked, so the loop resumes at done. MSG_NOSIGNAL
                // makes a client that hung up return an error instead of raising SIGPIPE in the
                // test process, and that error abandons only this client.
                ssize_t n = send(client, answer_.data() + done, answer_.size() - done, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            }
            close(client);
        }
    }
    std::string answer_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    // Atomic because the destructor writes it on the test thread while serve reads it on the
    // server thread.
    std::atomic<bool> stopping_{false};
};

// Compresses at level 9 in one deflate call. windowBits 31 selects the gzip wrapper instead of
// zlib. An output buffer of deflateBound bytes lets Z_FINISH complete in a single pass, so
// total_out is the length of the whole stream.
std::string gzipped(const std::string& plain)
{
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, plain.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Frames body in HTTP/1.1 chunked coding: each piece of up to 8192 bytes is preceded by its size
// in hex and CRLF. For example, 20000 bytes give chunks headed 2000, 2000 and e20 (8192, 8192 and
// 3616 bytes), then the zero chunk. An empty body gives only the zero chunk.
std::string chunked(const std::string& body)
{
    std::string out;
    for (size_t at = 0; at < body.size(); at += 8192) {
        const std::string piece = body.substr(at, 8192);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        out += size + piece + "\r\n";
    }
    return out + "0\r\n\r\n";
}

// Each entry in headers must end in CRLF; the added CRLF closes the head. No Content-Length is
// added, so an unchunked body ends when the server closes the connection.
std::string answer(const std::string& type, const std::string& headers, const std::string& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nConnection: close\r\n" + headers + "\r\n" + body;
}

const std::string kRateAnswer =
    "<?xml version=\"1.0\"?><response><result>success</result><rate>0.05</rate><qos>90</qos>"
    "<networktype>pstn</networktype></response>";

// 64 MiB of XML that gzip shrinks to about 64 KiB.
std::string inflatingXml()
{
    // 64 << 20 is 67108864 copies of one digit inside rate; a run of one character compresses very
    // well, so a small transfer can expand enormously in the client.
    return "<?xml version=\"1.0\"?><response><result>success</result><rate>" + std::string(64 << 20, '1') +
           "</rate></response>";
}

// Well inside the answer's bound: one entity of 64 KiB referenced 2000 times in the result.
std::string entityBomb()
{
    // Full expansion of the 2000 references would need 2000 × 65536 = 131072000 bytes, about 125
    // MiB, while the document itself stays near 70 KiB.
    std::string refs;
    for (int i = 0; i < 2000; ++i)
        refs += "&e;";
    return "<?xml version=\"1.0\"?><!DOCTYPE response [<!ENTITY e \"" + std::string(64 << 10, 's') +
           "\">]><response><result>" + refs + "</result><rate>0.05</rate></response>";
}

// Returns the number on the first line that starts with field, in kB as /proc reports it, or -1 if
// no line matches. stol skips the spaces after the field name and stops at the unit.
long statusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0)
            return std::stol(line.substr(std::strlen(field)));
    return -1;
}

struct Measured {
    // Both fields stay -1 when the child's report cannot be read back.
    int result = -1;
    long peakKiB = -1;  // growth of the resident size over the exchange
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryMeasurable = false;  // the sanitizer keeps freed memory in quarantine
#else
constexpr bool kMemoryMeasurable = true;
#endif

// Runs the exchange in a child process and measures how far its resident memory rose. Under the
// sanitizer, which does not survive a fork beside the server's thread, it runs here, unmeasured.
Measured inChild(const std::function<int()>& exchange)
{
    // Growth is reported as 0 here, so callers check kMemoryMeasurable before comparing peaks.
    if (!kMemoryMeasurable)
        return {exchange(), 0};
    int pipes[2];
    if (pipe(pipes) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(pipes[0]);
        std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts at the current size
        Measured m;
        // before is read after the reset, so the difference is the rise caused by exchange alone,
        // not by whatever the forked process had reached earlier.
        const long before = statusKiB("VmHWM:");
        m.result = exchange();
        m.peakKiB = statusKiB("VmHWM:") - before;
        (void)!write(pipes[1], &m, sizeof m);
        // _exit skips atexit handlers and static destructors, so the child does not run the test
        // framework's teardown or flush buffers it inherited from the parent.
        _exit(0);
    }
    close(pipes[1]);
    Measured m;
    // A short read, such as from a child that died before writing, leaves the default -1 values,
    // and those fail the callers' result checks.
    if (read(pipes[0], &m, sizeof m) != sizeof m)
        m = {};
    close(pipes[0]);
    // Reaps the child so no zombie is left behind.
    waitpid(pid, nullptr, 0);
    return m;
}

// 4 << 10 KiB is 4096 KiB, the growth allowed above the baseline.
constexpr long kSlackKiB = 4 << 10;

// Looks up the rate for 4512 with a value-initialised account against whatever server listens on
// port.
int rateFrom(uint16_t port, _rateinfo_t& rate)
{
    _sipserveraccount_t account{};
    return lookupRate(account, u"127.0.0.1", port, u"home2/unregserviceaccess.php", u"4512", rate);
}

class Bounds : public ProviderFixture {};

TEST_F(Bounds, XmlAnswersAreBoundAsTheyArrive)
{
    CannedServer normal(answer("text/xml", "", kRateAnswer));
    // The baseline must succeed and report network type 2 for the answer's pstn, so its rise is
    // that of a complete, normal lookup.
    const Measured baseline = inChild([&] {
        _rateinfo_t rate{};
        return rateFrom(normal.port(), rate) == 0 && rate.network_type == 2 ? 0 : 1;
    });
    ASSERT_EQ(baseline.result, 0);

    // Both gzip cases expect 12152, the entity case 13 and the uncompressed 64 MiB body 14. The
    // second case sends gzip without chunking, so its end is marked only by the close.
    struct Case {
        const char* what;
        std::string answer;
        int result;
    } cases[] = {
        {"a gzip transfer coding", answer("text/xml", "Transfer-Encoding: gzip, chunked\r\n", chunked(gzipped(inflatingXml()))), 12152},
        {"a deflate transfer coding without chunks", answer("text/xml", "Transfer-Encoding: gzip\r\n", gzipped(inflatingXml())), 12152},
        {"an entity referenced many times", answer("text/xml", "", entityBomb()), 13},
        {"a plain body past the bound", answer("text/xml", "", chunked(inflatingXml())), 14},
    };
    for (const Case& c : cases) {
        // Each case gets its own server and port, closed when the iteration ends.
        CannedServer server(c.answer);
        const Measured m = inChild([&] {
            _rateinfo_t rate{};
            return rateFrom(server.port(), rate);
        });
        EXPECT_EQ(m.result, c.result) << c.what;
        if (kMemoryMeasurable) {
            EXPECT_LE(m.peakKiB, baseline.peakKiB + kSlackKiB) << c.what << " (a normal exchange: " << baseline.peakKiB << " KiB)";
        }
    }
}

TEST_F(Bounds, DownloadsAreBoundToo)
{
    // 8 << 20 bytes is an 8 MiB kit, sent with a Content-Length.
    const std::string kit(8 << 20, 'k');
    struct Case {
        const char* what;
        std::string answer;
        int result;
    } cases[] = {
        {"a kit sent as fast as it goes", answer("application/octet-stream", "Content-Length: " + std::to_string(kit.size()) + "\r\n", kit), 0},
        {"a gzip transfer coding", answer("application/octet-stream", "Transfer-Encoding: gzip, chunked\r\n", chunked(gzipped(std::string(64 << 20, 'k')))), 12152},
    };
    // The first case's growth becomes the baseline, and only that case checks that the file was
    // written in full.
    long baseline = -1;
    for (const Case& c : cases) {
        CannedServer server(c.answer);
        // httpDownload is given only a file name and a path, so the server it reaches is the one
        // set here.
        setProviderEndpoint({u"127.0.0.1", server.port(), {}});
        const Measured m = inChild([&] {
            // A slow reader: the transfer must wait for it rather than pile up in memory.
            return httpDownload(u"kit.bin", u"/kit.bin", [](uint64_t, uint64_t) {
                // Each progress call sleeps 2 ms and returns 0, so the transfer goes on but is
                // read slowly.
                usleep(2000);
                return 0;
            });
        });
        EXPECT_EQ(m.result, c.result) << c.what;
        // Under the sanitizer the baseline is 0, but the comparison below is skipped there anyway.
        if (baseline < 0) {
            baseline = m.peakKiB;
            EXPECT_EQ(TempDir::read("kit.bin"), kit);
        } else if (kMemoryMeasurable) {
            EXPECT_LE(m.peakKiB, baseline + kSlackKiB) << c.what << " (the plain kit: " << baseline << " KiB)";
        }
    }
}

}  // namespace
