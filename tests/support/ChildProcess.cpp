/*
 * Runs a program as a child process, with its stdin filled from a string and its stdout optionally
 * read back line by line. The constructor forks, and the child moves into its own process group,
 * connects the pipes, applies the environment and working directory, and execs; the parent writes
 * the input, closes stdin, and keeps the read end of the output pipe. running() reaps the child
 * without blocking, then sets pid_ to -1 and keeps the wait status in status_, so a later stop()
 * or the destructor only returns that status. stop() signals both the group and the child,
 * escalating to SIGKILL after the grace period. waitUntil is the polling loop that stop() and the
 * tests use.
 */
#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Options& options)
{
    int in[2], out[2] = {-1, -1};
    // O_CLOEXEC closes every pipe end at exec except those dup2 copies to 0 and 1 (dup2 clears the
    // flag); otherwise the child would hold its own stdin write end and never see end-of-file.
    if (pipe2(in, O_CLOEXEC) != 0 || (options.captureOutput && pipe2(out, O_CLOEXEC) != 0))
        throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
    if (pid_ == 0) {
        setpgid(0, 0);  // its own group, so stop() reaches what it starts too
        dup2(in[0], 0);
        if (options.captureOutput)
            dup2(out[1], 1);
        for (const auto& [name, value] : options.environment)
            setenv(name.c_str(), value.c_str(), 1);
        // Exit status 126 marks a failed chdir and 127 a failed exec, so a test can tell the two
        // apart from the wait status.
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0)
            _exit(126);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execvp searches PATH, so argv[0] may be a bare program name.
        execvp(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    // Short writes are resumed from the offset already written; the loop gives up on an error or a
    // zero-byte write.
    for (size_t done = 0; done < options.input.size();) {
        ssize_t n = write(in[1], options.input.data() + done, options.input.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    // Closing the write end gives the child end-of-file on its stdin once it has read the input.
    close(in[1]);
    if (options.captureOutput) {
        // The parent drops its copy of the write end so that reads on the output pipe reach
        // end-of-file when the child exits.
        close(out[1]);
        output_ = out[0];
    }
}

ChildProcess::~ChildProcess()
{
    stop();
    if (output_ >= 0)
        close(output_);
}

bool ChildProcess::running()
{
    if (pid_ <= 0)
        return false;
    // With WNOHANG a result of 0 means the child is still running; once it is reaped, its status
    // is kept and pid_ is cleared so the child is never waited for twice.
    pid_t r = waitpid(pid_, &status_, WNOHANG);
    if (r == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

bool ChildProcess::readLine(std::string& line, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        // A complete line already buffered is returned before any read; with "8080\nrest"
        // buffered, line becomes "8080" and "rest" stays pending.
        size_t newline = pending_.find('\n');
        if (newline != std::string::npos) {
            line = pending_.substr(0, newline);
            pending_.erase(0, newline + 1);
            return true;
        }
        // The time left is recomputed on each pass, so several short reads together still stay
        // within `limit`.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (output_ < 0 || left.count() <= 0)
            return false;
        pollfd p{output_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char chunk[512];
        ssize_t n = read(output_, chunk, sizeof chunk);
        // End-of-file or a read error returns false, and a final line without a newline stays in
        // pending_.
        if (n <= 0)
            return false;
        pending_.append(chunk, static_cast<size_t>(n));
    }
}

int ChildProcess::stop(std::chrono::milliseconds grace)
{
    if (pid_ <= 0)
        return status_;
    // The negative pid reaches the whole group the child made with setpgid; the pid itself is also
    // signalled in case the child has not yet made that group.
    kill(-pid_, SIGTERM);
    kill(pid_, SIGTERM);
    // running() both polls and reaps, so on success status_ already holds the exit status.
    if (!waitUntil([this] { return !running(); }, grace)) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        // After SIGKILL a blocking wait collects the child for certain.
        waitpid(pid_, &status_, 0);
        pid_ = -1;
    }
    return status_;
}

bool waitUntil(const std::function<bool()>& ready, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    // ready is tested before the deadline, so a condition that already holds returns true even
    // with a zero limit.
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}
