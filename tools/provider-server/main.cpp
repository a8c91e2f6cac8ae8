// zavoly-provider-server --data FILE [--address 127.0.0.1] [--port 0] [--reports FILE] [--parent PID]
//                        [--cert PEM --key PEM]
// Prints the port it listens on as its first line, then serves until SIGTERM or SIGINT.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <string>
#include <thread>

#include "ProviderData.h"
#include "ProviderServer.h"

namespace {

int usage()
{
    std::cerr << "usage: zavoly-provider-server --data FILE [--address ADDRESS] [--port PORT] [--reports FILE] [--parent PID]\n"
                 "                              [--cert PEM --key PEM]\n"
                 "  --address  address to listen on (127.0.0.1)\n"
                 "  --port     port to listen on; 0 picks a free one (0)\n"
                 "  --reports  file the status reports are appended to\n"
                 "  --parent   end when the process PID (which started this one) ends\n"
                 "  --cert, --key  serve HTTPS with this certificate (chain) and its private key\n"
                 "The port is printed as the first line. GET /admin/reports and /admin/requests list what\n"
                 "was received; GET /admin/misbehave?mode=M[&count=N][&param=P] spoils the next N answers\n"
                 "(content-type, not-xml, failure, no-result, no-response, garbage, no-text, bad-length,\n"
                 "slow, huge, deep, drip, no-length).\n";
    // Exit status 2 marks a usage error, apart from 1 for runtime failures.
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string dataFile;
    std::string address = "127.0.0.1";
    std::string reports;
    std::string certificate, key;
    int port = 0;
    long parent = 0;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        // Every option takes a value, so an option left without one, or an unknown option, prints
        // the usage.
        if (i + 1 >= argc)
            return usage();
        std::string value = argv[++i];
        if (option == "--data")
            dataFile = value;
        else if (option == "--address")
            address = value;
        else if (option == "--port")
            port = std::atoi(value.c_str());
        else if (option == "--reports")
            reports = value;
        else if (option == "--parent")
            parent = std::atol(value.c_str());
        else if (option == "--cert")
            certificate = value;
        else if (option == "--key")
            key = value;
        else
            return usage();
    }
    // The certificate and key must be given together.
    if (dataFile.empty() || port < 0 || port > 65535 || certificate.empty() != key.empty())
        return usage();

    ProviderData data;
    std::string error;
    if (!loadProviderData(dataFile, data, error)) {
        std::cerr << "zavoly-provider-server: " << error << "\n";
        return 1;
    }

    // Signals are taken by one thread, which stops the server; the serving threads never see them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // The mask is set before any thread starts, so threads created later inherit it and only
    // sigwait receives these signals.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A test that dies must not leave its server behind.
    if (parent > 0 && (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent))
        return 1;
    // Writing to a client that has closed would otherwise end the process.
    std::signal(SIGPIPE, SIG_IGN);

    ProviderServer server(std::move(data), reports, certificate, key);
    if (!server.valid()) {
        std::cerr << "zavoly-provider-server: cannot use the certificate " << certificate << " with the key " << key << "\n";
        return 1;
    }
    int bound = server.bind(address, port);
    if (bound <= 0) {
        std::cerr << "zavoly-provider-server: cannot listen on " << address << ":" << port << "\n";
        return 1;
    }
    // Flushed so that a parent reading the pipe learns the port before sending any request.
    std::printf("%d\n", bound);
    std::fflush(stdout);

    std::thread waiter([&server, signals] {
        int received = 0;
        // Either blocked signal ends the wait, and stopping the server makes run return.
        sigwait(&signals, &received);
        server.stop();
    });
    bool served = server.run();
    if (waiter.joinable()) {
        // The server ended by itself: wake the waiter so that it can end too.
        pthread_kill(waiter.native_handle(), SIGTERM);
        waiter.join();
    }
    // Exit 0 only when listening ended without error.
    return served ? 0 : 1;
}
