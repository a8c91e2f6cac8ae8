// oxStr: the program's text type. Wide (UTF-16) text with a lazily built narrow (ISO 8859-1)
// copy, guarded by its own recursive lock for the buffer operations.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/oxLock.h"

class oxModule;

// Tag for the constructor that makes an empty string with a buffer of a given capacity.
struct oxCapacity {
    int64_t units;
};

class oxStr {
public:
    oxStr() = default;
    oxStr(const char16_t* text);  // NOLINT: implicit like the text it holds
    oxStr(const char* narrow);    // NOLINT
    oxStr(std::u16string_view text);  // NOLINT
    oxStr(const oxStr& other);
    oxStr(oxStr&& other) noexcept;
    // 0 < n < 2147483647: a buffer of n units holding the empty text; otherwise no buffer.
    explicit oxStr(oxCapacity capacity);
    virtual ~oxStr();

    oxStr& operator=(const oxStr& other);
    oxStr& operator=(oxStr&& other) noexcept;
    oxStr& operator=(const char16_t* text) { assign(text); return *this; }
    oxStr& operator=(const char* narrow) { assign(narrow); return *this; }

    uint32_t length() const;
    uint32_t capacity() const { return capacity_; }
    const char16_t* text() const { return buffer_.get(); }
    char16_t* text() { return buffer_.get(); }
    std::u16string_view view() const { return {buffer_.get() ? buffer_.get() : u"", length()}; }
    // Narrow copy (ISO 8859-1; empty when the text holds a unit above U+00FF). Null without buffer.
    const char* ansi();

    // Ordinal comparison; see the class notes for the null and no-buffer cases.
    int compare(const char16_t* other) const;
    bool operator==(const char16_t* other) const { return compare(other) == 0; }

    void assign(const char16_t* text, int64_t length = -1);
    void assign(const char* narrow, int64_t length = -1);
    void assign(const oxStr& other);
    void append(const char16_t* text, int64_t length = -1);
    void append(const char* narrow, int64_t length = -1);
    void append(const oxStr& other);
    void clear();

    // Grows the buffer to exactly n units (no rounding); keeps the text when `keep` is set.
    char16_t* reserve(uint32_t n, bool keep = true);
    // Lends the buffer for writing n units plus the terminator (n = -1: the current length).
    char16_t* getBuffer(int64_t n = -1);
    // Takes the lent buffer back and terminates the text at `length` (-1: measured).
    void releaseBuffer(int64_t length = -1);
    void truncate(uint32_t position);

    // printf-style formatting in which %s takes a wide (char16_t*) argument and %hs a narrow one.
    static oxStr format(const char16_t* format, ...);
    static oxStr vformat(const char16_t* format, va_list args);

    // Text of a string-table resource (null module: the program's own), at most 259 units.
    static oxStr loadString(const oxModule* module, unsigned number);

private:
    void put(const char16_t* wide, const char* narrow, int64_t length, uint32_t position);

    uint32_t capacity_ = 0;
    std::unique_ptr<char16_t[]> buffer_;
    std::unique_ptr<char[]> narrow_;
    bool handedOut_ = false;
    oxLock lock_;
};

// Formats into `out` (room for `units` code units, terminator included; may be null with 0 units)
// and returns the full formatted length, like vsnprintf. The result is always terminated when
// units > 0.
size_t oxFormatV(char16_t* out, size_t units, const char16_t* format, va_list args);
size_t oxFormat(char16_t* out, size_t units, const char16_t* format, ...);

// Formats into a fixed record field.
template <size_t N>
size_t oxFormatField(char16_t (&field)[N], const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    size_t n = oxFormatV(field, N, format, args);
    va_end(args);
    return n;
}

// Stops the program on a misuse of an object's protocol (a programming error, never input).
[[noreturn]] void oxFatal(const char* what);
