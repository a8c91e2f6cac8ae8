// Speed and memory of the provider exchanges against the reference server on loopback.
// Built with the tests, run by hand: provider_benchmark [rounds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "ChildProcess.h"
#include "provider/provider.h"

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is the peak resident size, in kilobytes on Linux, and it never decreases. A later
    // difference therefore shows only growth beyond the earlier peak.
    return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv)
{
    // rounds defaults to 50 when no argument is given.
    int rounds = argc > 1 ? std::atoi(argv[1]) : 50;
    // A folder named by the process id becomes XDG_DATA_HOME, so whatever the library stores under
    // the data home goes into a folder removed at the end. no_proxy keeps loopback requests away
    // from any configured proxy.
    std::string folder = (std::filesystem::temp_directory_path() / ("zavoly-bench-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(folder);
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    setenv("no_proxy", "127.0.0.1", 1);

    ChildProcess::Options options;
    options.captureOutput = true;
    // The server gets this process's id and prints its port as its first line. If no line arrives
    // within 30 seconds, the run exits with 1.
    ChildProcess server({ZAVOLY_PROVIDER_SERVER, "--data", ZAVOLY_SAMPLE_DATA, "--parent", std::to_string(getpid())}, options);
    std::string line;
    if (!server.readLine(line, std::chrono::seconds(30)))
        return 1;
    uint16_t port = static_cast<uint16_t>(std::stoi(line));
    zavolyAuth auth(u"ZAVOLY", u"127.0.0.1", port, u"/secretservice.php");

    auto start = Clock::now();
    // Key pair creation is timed over three remove-and-create rounds and averaged.
    for (int i = 0; i < 3; ++i) {
        auth.removeKey();
        auth.createKey();
    }
    std::printf("key pair creation (2048 bit): %.1f ms\n", millisecondsSince(start) / 3);

    _sipserveraccount_t account{};
    ZavolyServiceList services;
    _versioninfo_t version{};
    start = Clock::now();
    for (int i = 0; i < rounds; ++i)
        if (auth.provision(account, services, &version) != 0)
            return 1;
    std::printf("provisioning exchange: %.2f ms\n", millisecondsSince(start) / rounds);

    start = Clock::now();
    for (int i = 0; i < rounds; ++i)
        if (auth.report(u"sipstatus=200") != 0)
            return 1;
    std::printf("status report: %.2f ms\n", millisecondsSince(start) / rounds);

    _rateinfo_t rate{};
    start = Clock::now();
    for (int i = 0; i < rounds; ++i)
        if (lookupRate(account, u"127.0.0.1", port, u"home2/unregserviceaccess.php", u"020123456", rate) != 0)
            return 1;
    std::printf("rate lookup: %.2f ms\n", millisecondsSince(start) / rounds);

    long before = peakKilobytes();
    HttpSession* session = nullptr;
    httpOpen(u"127.0.0.1", port, &session);
    HttpRequest* request = nullptr;
    // This request only sets the server to send an answer of 268435456 bytes (256 << 20). The
    // request's own answer is closed unread.
    httpSendRequest(session, u"GET", u"/admin/misbehave?mode=huge&param=268435456", nullptr, &request);
    httpCloseRequest(request);
    xmlDocPtr document = nullptr;
    // The timer covers only the refused exchange. The printed growth compares the peak after it
    // with the peak read before the session was opened.
    start = Clock::now();
    int rc = httpGetXml(u"/home2/unregserviceaccess.php?service=getrate&destnumber=1", u"GET", session, &document);
    httpClose(session);
    std::printf("256 MiB answer refused with %d after %.0f ms; peak memory grew by %ld KiB\n", rc, millisecondsSince(start),
                peakKilobytes() - before);

    std::filesystem::remove_all(folder);
    return 0;
}
