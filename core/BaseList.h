// BaseList: a fixed-capacity ring of packed records whose 32-byte header is also the header of
// the list's file. Logical index i lives in slot (head + i) mod capacity; head moves only when a
// list that overwrites when full takes one record more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#pragma pack(push, 1)
struct listHeader {
    uint32_t headerSize;   // always 32
    int32_t head;          // slot of the oldest record
    int32_t capacity;
    int32_t count;
    int32_t cursor;        // position of next()
    int32_t defaultIndex;  // logical index of the default record
    int32_t defaultExtra;
    uint32_t reserved;
};
#pragma pack(pop)
static_assert(sizeof(listHeader) == 32);
static_assert(offsetof(listHeader, head) == 4);
static_assert(offsetof(listHeader, capacity) == 8);
static_assert(offsetof(listHeader, count) == 12);
static_assert(offsetof(listHeader, cursor) == 16);
static_assert(offsetof(listHeader, defaultIndex) == 20);
static_assert(offsetof(listHeader, defaultExtra) == 24);
static_assert(offsetof(listHeader, reserved) == 28);

template <typename T>
class BaseList {
    static_assert(std::is_trivially_copyable_v<T>, "records are copied as bytes");

public:
    explicit BaseList(int capacity, bool overwriteWhenFull = false)
        : records_(std::make_unique<T[]>(static_cast<size_t>(capacity))),  // zeroed slots
          overwriteWhenFull_(overwriteWhenFull ? 1 : 0),
          ownCapacity_(capacity)
    {
        resetHeader();
    }
    virtual ~BaseList() = default;
    BaseList(const BaseList&) = delete;
    BaseList& operator=(const BaseList&) = delete;

    // Appends as the newest record. 0 when full, unless the list drops its oldest record then.
    virtual int add(const T& record)
    {
        if (header_.count >= header_.capacity) {
            if (!overwriteWhenFull_)
                return 0;
            header_.head = (header_.head + 1) % header_.capacity;
            --header_.count;
        }
        std::memcpy(&records_[slot(header_.count)], &record, sizeof(T));
        ++header_.count;
        return 1;
    }

    int get(int index, T& out) const
    {
        if (!valid(index))
            return 0;
        std::memcpy(&out, &records_[slot(index)], sizeof(T));
        return 1;
    }

    int replace(int index, const T& record)
    {
        if (!valid(index))
            return 0;
        std::memcpy(&records_[slot(index)], &record, sizeof(T));
        return 1;
    }

    // Deletes and closes the gap; the iteration keeps its place.
    int remove(int index)
    {
        if (!valid(index))
            return 0;
        for (int j = index; j < header_.count - 1; ++j)
            std::memcpy(&records_[slot(j)], &records_[slot(j + 1)], sizeof(T));
        --header_.count;
        if (index == header_.cursor && index != 0)
            --header_.cursor;
        return 1;
    }

    T* item(int index) { return valid(index) ? &records_[slot(index)] : nullptr; }
    const T* item(int index) const { return valid(index) ? &records_[slot(index)] : nullptr; }

    int count() const { return header_.count; }
    int capacity() const { return header_.capacity; }

    // Copies the record at the cursor and moves on; 0 at the end.
    int next(T& out)
    {
        if (header_.count == 0 || header_.cursor < 0 || header_.cursor >= header_.count)
            return 0;
        get(header_.cursor++, out);
        return 1;
    }
    void rewind() { header_.cursor = 0; }
    void clear()
    {
        header_.count = 0;
        header_.cursor = 0;
    }

    void setDefault(int index)
    {
        if (index < header_.count) {
            header_.defaultIndex = index;
            header_.defaultExtra = 0;
        }
    }
    int getDefault(int* extra = nullptr) const
    {
        if (extra)
            *extra = header_.defaultExtra;
        return header_.defaultIndex;
    }

    const listHeader& header() const { return header_; }
    bool overwritesWhenFull() const { return overwriteWhenFull_ != 0; }

protected:
    int slot(int index) const { return (header_.head + index) % header_.capacity; }
    bool valid(int index) const { return index >= 0 && index < header_.count; }
    // The header as constructed: empty, 32 bytes, the list's own capacity.
    void resetHeader()
    {
        std::memset(&header_, 0, sizeof header_);
        header_.headerSize = sizeof(listHeader);
        header_.capacity = ownCapacity_;
    }

    std::unique_ptr<T[]> records_;
    listHeader header_{};
    uint32_t overwriteWhenFull_;
    const int ownCapacity_;
};
