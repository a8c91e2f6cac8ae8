// PersistedList: a BaseList stored in a file as its 32-byte header followed by the records of
// slots 0 ... count-1, exactly as they lie in memory. Saving replaces the file whole; a file that
// fails to load is moved aside (name.bad) so that the next save cannot destroy it.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "core/AtomicFile.h"
#include "core/BaseList.h"
#include "core/oxText.h"

// Reads up to maxBytes of the file, creating it empty when missing. False when it cannot be opened.
bool readListFile(const std::string& path, size_t maxBytes, std::string& bytes, std::string& error);

template <typename T>
class PersistedList : public BaseList<T> {
    using Base = BaseList<T>;

public:
    using Base::Base;

    // 0 for a null name or one of 32 characters or more (the old name stays).
    int setFile(const char16_t* name)
    {
        size_t n = wideLength(name);
        if (!name || n >= 32)
            return 0;
        wideCopy(file_, name);
        return 1;
    }
    const char16_t* file() const { return file_; }

    // 1 when the file was read (a missing or empty file is an empty list). 0 when it could not be
    // opened (the list is unchanged) or is damaged (the list is emptied, the file moved aside);
    // loadError() then says why.
    virtual int load()
    {
        loadError_.clear();
        std::string path = utf8FromWide(wideView(file_));
        std::string bytes;
        size_t records = static_cast<size_t>(this->ownCapacity_) * sizeof(T);
        if (!readListFile(path, sizeof(listHeader) + records, bytes, loadError_))
            return 0;
        if (bytes.empty()) {
            Base::clear();
            this->header_.head = 0;
            return 1;
        }
        if (bytes.size() < sizeof(listHeader))
            return damaged(path, "the header is cut short");

        listHeader h;
        std::memcpy(&h, bytes.data(), sizeof h);
        size_t n = bytes.size() - sizeof h;
        if (h.headerSize != sizeof(listHeader))
            return damaged(path, "the header size is " + std::to_string(h.headerSize) + ", not 32");
        if (h.capacity != this->ownCapacity_)
            return damaged(path, "it holds a list of " + std::to_string(h.capacity) + " places, not " +
                                     std::to_string(this->ownCapacity_));
        if (h.head < 0 || h.head >= h.capacity)
            return damaged(path, "its oldest record is at place " + std::to_string(h.head));
        if (n % sizeof(T) != 0)
            return damaged(path, "its last record is cut short");
        // The record part decides the count when the two disagree.
        h.count = static_cast<int32_t>(n / sizeof(T));
        if (h.head != 0 && h.count != h.capacity)
            return damaged(path, "it is a wrapped list with records missing");
        if (h.cursor < 0 || h.cursor > h.count)
            h.cursor = 0;
        this->header_ = h;
        std::memcpy(this->records_.get(), bytes.data() + sizeof h, n);
        return 1;
    }

    // 1 when the file now holds the list.
    virtual int save()
    {
        std::string image(sizeof(listHeader) + static_cast<size_t>(this->header_.count) * sizeof(T), '\0');
        std::memcpy(image.data(), &this->header_, sizeof(listHeader));
        T* records = reinterpret_cast<T*>(image.data() + sizeof(listHeader));
        std::memcpy(static_cast<void*>(records), this->records_.get(), image.size() - sizeof(listHeader));
        bool kept = prepareForFile(records, this->header_.count);
        bool written = writeFileAtomically(utf8FromWide(wideView(file_)), image);
        std::fill(image.begin(), image.end(), '\0');
        return kept && written ? 1 : 0;
    }

    // Why the last load returned 0; empty after a good load.
    const std::string& loadError() const { return loadError_; }

protected:
    // Turns the copies about to be written into their stored form. False when something could not
    // be kept (the file is still written).
    virtual bool prepareForFile(T* /*records*/, int /*count*/) { return true; }

private:
    int damaged(const std::string& path, const std::string& why)
    {
        this->resetHeader();
        std::string kept = ::moveAside(path);
        loadError_ = path + " is damaged (" + why + ")" +
                     (kept.empty() ? "; it could not be moved aside" : "; it was kept as " + kept);
        return 0;
    }
    char16_t file_[32] = {};
    std::string loadError_;
};
