// oxBlob: a growable byte buffer that counts the callers holding its bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/oxLock.h"

class oxBlob {
public:
    explicit oxBlob(uint32_t size = 0);
    virtual ~oxBlob();  // stops the program while the blob still has holders
    oxBlob(const oxBlob&) = delete;
    oxBlob& operator=(const oxBlob&) = delete;

    // Grows to n bytes (never shrinks); keeps the old bytes when `keep` is set. 0, or 8 when the
    // memory cannot be had (the blob is then unchanged).
    int resize(uint32_t n, bool keep = true);
    // Counts one holder and grows to n bytes keeping them; returns the bytes whatever the growth gave.
    virtual unsigned char* lock(uint32_t n);
    // Counts one holder less; returns the new count.
    virtual int unlock();

    unsigned char* data() { return data_.get(); }
    const unsigned char* data() const { return data_.get(); }
    uint32_t size() const { return size_; }
    int holders() const { return holders_.load(); }

private:
    std::unique_ptr<unsigned char[]> data_;
    uint32_t size_ = 0;
    std::atomic<int> holders_{0};
    oxLock lock_;
};
