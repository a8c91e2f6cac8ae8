/*
 * A byte buffer that only grows, with a count of holders: lock adds one, unlock drops one, and
 * destruction with holders left stops the program.
 */
#include "core/oxBlob.h"

#include <cstring>
#include <new>

#include "core/oxStr.h"

oxBlob::oxBlob(uint32_t size)
{
    if (size > 0)
        resize(size, false);
}

oxBlob::~oxBlob()
{
    if (holders_.load() != 0)
        oxFatal("oxBlob: destroyed while held");
}

int oxBlob::resize(uint32_t n, bool keep)
{
    if (size_ >= n)
        return 0;
    std::unique_ptr<unsigned char[]> grown(new (std::nothrow) unsigned char[n]);
    if (!grown)
        return 8;
    if (keep && data_)
        std::memcpy(grown.get(), data_.get(), size_);
    data_ = std::move(grown);
    size_ = n;
    return 0;
}

unsigned char* oxBlob::lock(uint32_t n)
{
    oxAutoLock hold(lock_);
    ++holders_;
    // On failure (8) the old, smaller bytes are still returned.
    resize(n, true);
    return data_.get();
}

int oxBlob::unlock() { return --holders_; }
