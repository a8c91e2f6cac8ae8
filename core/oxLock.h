// Recursive locks: the abstract interface, the one real lock and the scoped holder.
#pragma once

#include <mutex>

class oxLockBase {
public:
    virtual ~oxLockBase() = default;
    virtual void enter() {}
    virtual void leave() {}
};

// A recursive lock: the thread that holds it may enter again and leaves as often as it entered.
class oxLock : public oxLockBase {
public:
    oxLock() = default;
    oxLock(const oxLock&) = delete;
    oxLock& operator=(const oxLock&) = delete;

    void enter() override { mutex_.lock(); }
    void leave() override { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

// Holds a lock (which may be null) for the lifetime of the holder.
class oxAutoLock {
public:
    explicit oxAutoLock(oxLockBase* lock) : lock_(lock)
    {
        if (lock_)
            lock_->enter();
    }
    explicit oxAutoLock(oxLockBase& lock) : oxAutoLock(&lock) {}
    virtual ~oxAutoLock()
    {
        if (lock_)
            lock_->leave();
    }
    oxAutoLock(const oxAutoLock&) = delete;
    oxAutoLock& operator=(const oxAutoLock&) = delete;

private:
    oxLockBase* lock_;
};
