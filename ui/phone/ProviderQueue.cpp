/*
 * Runs queued tasks on one worker thread, started by the first push. The mutex guards the queue
 * and both flags, the worker waits on wake_ for work, and the destructor stops the worker after
 * the running task.
 */
#include "ui/phone/ProviderQueue.h"

ProviderQueue::~ProviderQueue()
{
    {
        std::lock_guard hold(mutex_);
        stopping_ = true;
        tasks_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void ProviderQueue::push(std::function<void()> task)
{
    std::lock_guard hold(mutex_);
    if (stopping_)
        return;
    tasks_.push_back(std::move(task));
    if (!thread_.joinable())
        thread_ = std::thread([this] { loop(); });
    wake_.notify_one();
}

bool ProviderQueue::busy()
{
    std::lock_guard hold(mutex_);
    return running_ || !tasks_.empty();
}

void ProviderQueue::loop()
{
    std::unique_lock hold(mutex_);
    for (;;) {
        wake_.wait(hold, [this] { return stopping_ || !tasks_.empty(); });
        if (stopping_)
            return;
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        running_ = true;
        // The lock is released while the task runs, so push and busy do not wait for it; running_
        // keeps busy true meanwhile.
        hold.unlock();
        task();
        hold.lock();
        running_ = false;
    }
}
