// One thread of the phone window's own for the provider's web requests during calls (rate lookup,
// provisioning after a call, status reports), so the SIP worker thread never waits on the network.
// Tasks run one at a time in the order they were queued.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class ProviderQueue {
public:
    ProviderQueue() = default;
    // Runs the task in progress to its end and drops the ones still waiting.
    ~ProviderQueue();
    ProviderQueue(const ProviderQueue&) = delete;
    ProviderQueue& operator=(const ProviderQueue&) = delete;

    void push(std::function<void()> task);
    // True while a task waits or runs.
    bool busy();

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};
