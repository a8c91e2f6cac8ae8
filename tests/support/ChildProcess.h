// A program the tests start as a real peer (a bus, a keyring, a registrar, a SIP client...),
// stopped by its PID when the object goes away.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

class ChildProcess {
public:
    struct Options {
        std::map<std::string, std::string> environment;  // set for the child on top of ours
        std::string input;                                // written to its stdin, which is then closed
        bool captureOutput = false;                       // its stdout can be read with readLine()
        std::string workingDirectory;
    };

    ChildProcess(const std::vector<std::string>& argv, const Options& options);
    explicit ChildProcess(const std::vector<std::string>& argv) : ChildProcess(argv, Options()) {}
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    // One line of its stdout (without the newline); false at its end or after `limit`.
    bool readLine(std::string& line, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // SIGTERM, then SIGKILL when it has not ended after `grace`; returns its wait status.
    int stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string pending_;
    int status_ = 0;
};

// Polls `ready` every 50 ms until it holds or `limit` passes; true when it held.
bool waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds limit = std::chrono::seconds(10));
