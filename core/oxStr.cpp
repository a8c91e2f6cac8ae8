/*
 * Stores text as a UTF-16 buffer whose capacity is tracked apart from its length, with a Latin-1
 * copy made on demand by ansi and dropped whenever the text or buffer changes. getBuffer lends the
 * buffer for direct writing until releaseBuffer; while it is lent, clear, reserve, move assignment
 * and a second getBuffer stop the program through oxFatal. Formatting measures with a counting
 * pass of oxFormatV, then writes into a buffer of exactly that size.
 */
#include "core/oxStr.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/oxModule.h"
#include "core/oxText.h"

void oxFatal(const char* what)
{
    std::fprintf(stderr, "fatal internal error: %s\n", what);
    std::abort();
}

namespace {
size_t narrowLength(const char* s) { return s ? std::strlen(s) : 0; }
}  // namespace

oxStr::oxStr(const char16_t* text) { assign(text); }
oxStr::oxStr(const char* narrow) { assign(narrow); }
oxStr::oxStr(std::u16string_view text) { assign(text.data(), static_cast<int64_t>(text.size())); }
oxStr::oxStr(const oxStr& other) { assign(other); }

oxStr::oxStr(oxStr&& other) noexcept
{
    *this = std::move(other);
}

oxStr::oxStr(oxCapacity capacity)
{
    // Zero, negative or too-large capacities leave the string without a buffer, so text() is null.
    if (capacity.units > 0 && capacity.units < 2147483647)
        reserve(static_cast<uint32_t>(capacity.units), true);
}

oxStr::~oxStr() { clear(); }

oxStr& oxStr::operator=(const oxStr& other)
{
    if (this != &other)
        assign(other);
    return *this;
}

oxStr& oxStr::operator=(oxStr&& other) noexcept
{
    if (this == &other)
        return *this;
    // Both locks are taken, this one first, before checking that neither buffer is lent.
    oxAutoLock hold(lock_);
    oxAutoLock holdOther(other.lock_);
    if (handedOut_ || other.handedOut_)
        oxFatal("oxStr: moving a string whose buffer is lent");
    capacity_ = other.capacity_;
    buffer_ = std::move(other.buffer_);
    narrow_ = std::move(other.narrow_);
    other.capacity_ = 0;
    return *this;
}

uint32_t oxStr::length() const { return static_cast<uint32_t>(wideLength(buffer_.get())); }

const char* oxStr::ansi()
{
    if (capacity_ == 0)
        return nullptr;
    if (!narrow_) {
        std::string narrow = narrowFromWide(view());
        // Sized to the capacity so the copy always fits with its terminator; when narrowFromWide
        // gives up on a unit above U+00FF, the zeroed buffer reads as empty text.
        narrow_ = std::make_unique<char[]>(capacity_);  // zeroed
        std::memcpy(narrow_.get(), narrow.data(), std::min<size_t>(narrow.size(), capacity_ - 1));
    }
    return narrow_.get();
}

int oxStr::compare(const char16_t* other) const
{
    // A string without a buffer equals only a null text: against u"" it compares as -1.
    if (!buffer_)
        return other ? -1 : 0;
    if (!other)
        return 1;
    return wideCompare(buffer_.get(), other);
}

void oxStr::put(const char16_t* wide, const char* narrow, int64_t length, uint32_t position)
{
    narrow_.reset();
    if (length < 0)
        length = static_cast<int64_t>(wide ? wideLength(wide) : narrowLength(narrow));
    if (length < 1)
        return;
    const char16_t* start = buffer_.get();
    // A source inside our own buffer is copied out first, since growing below would free it.
    if (wide && start && wide >= start && wide < start + capacity_) {
        std::u16string own(wide, static_cast<size_t>(length));  // the source lives in our buffer
        return put(own.c_str(), nullptr, length, position);
    }
    // Example: appending "ab" to "xyz" held in 4 units needs 3 + 2 + 1 = 6, so the buffer grows to
    // exactly 6, keeping "xyz".
    uint64_t needed = position + static_cast<uint64_t>(length) + 1;
    if (needed >= 2147483647)
        throw std::bad_alloc();
    if (capacity_ < needed)
        reserve(static_cast<uint32_t>(needed), true);
    char16_t* at = buffer_.get() + position;
    if (wide)
        std::memmove(at, wide, static_cast<size_t>(length) * sizeof(char16_t));
    else
        for (int64_t i = 0; i < length; ++i)
            at[i] = static_cast<unsigned char>(narrow[i]);
    at[length] = 0;
}

void oxStr::assign(const char16_t* text, int64_t length)
{
    // Null input, an empty text or a zero length frees the buffer instead of storing an empty
    // text.
    if (!text || (length < 0 ? !*text : length == 0))
        return clear();
    put(text, nullptr, length, 0);
}

void oxStr::assign(const char* narrow, int64_t length)
{
    if (!narrow || (length < 0 ? !*narrow : length == 0))
        return clear();
    put(nullptr, narrow, length, 0);
}

void oxStr::assign(const oxStr& other)
{
    if (this != &other)
        assign(other.text());
}

void oxStr::append(const char16_t* text, int64_t length)
{
    if (text)
        put(text, nullptr, length, this->length());
}

void oxStr::append(const char* narrow, int64_t length)
{
    if (narrow)
        put(nullptr, narrow, length, this->length());
}

void oxStr::append(const oxStr& other) { append(other.text()); }

void oxStr::clear()
{
    oxAutoLock hold(lock_);
    if (handedOut_)
        oxFatal("oxStr: clearing a string whose buffer is lent");
    narrow_.reset();
    buffer_.reset();
    capacity_ = 0;
}

char16_t* oxStr::reserve(uint32_t n, bool keep)
{
    oxAutoLock hold(lock_);
    if (handedOut_)
        oxFatal("oxStr: growing a string whose buffer is lent");
    if (capacity_ >= n)
        return buffer_.get();
    auto grown = std::make_unique<char16_t[]>(n);
    grown[0] = 0;
    if (keep && buffer_)
        std::memcpy(grown.get(), buffer_.get(), capacity_ * sizeof(char16_t));
    buffer_ = std::move(grown);
    capacity_ = n;
    narrow_.reset();
    return buffer_.get();
}

char16_t* oxStr::getBuffer(int64_t n)
{
    oxAutoLock hold(lock_);
    if (handedOut_)
        oxFatal("oxStr: lending a buffer that is already lent");
    if (n == -1) {
        if (!buffer_ || !buffer_[0])
            oxFatal("oxStr: lending the current length of an empty string");
        n = length();
    }
    if (n < 0 || n >= 2147483646)
        oxFatal("oxStr: lending a buffer of impossible size");
    // Leaves room for n units and the terminator, so a request equal to the capacity grows it by
    // one.
    if (static_cast<uint64_t>(n) >= capacity_)
        reserve(static_cast<uint32_t>(n + 1), true);
    handedOut_ = true;
    return buffer_.get();
}

void oxStr::releaseBuffer(int64_t length)
{
    oxAutoLock hold(lock_);
    if (!handedOut_)
        return;
    narrow_.reset();
    if (buffer_) {
        if (length == -1)
            length = static_cast<int64_t>(wideLength(buffer_.get()));
        // An out-of-range length is clamped so the terminator lands in the last unit.
        if (length < 0 || length >= capacity_)
            length = capacity_ - 1;
        buffer_[length] = 0;
    }
    handedOut_ = false;
}

void oxStr::truncate(uint32_t position)
{
    oxAutoLock hold(lock_);
    if (buffer_ && position < length()) {
        buffer_[position] = 0;
        narrow_.reset();
    }
}

oxStr oxStr::vformat(const char16_t* format, va_list args)
{
    if (!format || !*format)
        return {};
    va_list counting;
    va_copy(counting, args);
    // Counting pass with no buffer; a result of 0, or one too large for a buffer, gives an empty
    // string.
    size_t n = oxFormatV(nullptr, 0, format, counting);
    va_end(counting);
    if (n == 0 || n >= 2147483646)
        return {};
    // Capacity n + 1 means getBuffer(n) does not grow it, and the second pass fits exactly.
    oxStr out{oxCapacity{static_cast<int64_t>(n) + 1}};
    char16_t* buffer = out.getBuffer(static_cast<int64_t>(n));
    size_t printed = oxFormatV(buffer, n + 1, format, args);
    out.releaseBuffer(static_cast<int64_t>(std::min(printed, n)));
    return out;
}

oxStr oxStr::format(const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    oxStr out = vformat(format, args);
    va_end(args);
    return out;
}

oxStr oxStr::loadString(const oxModule* module, unsigned number)
{
    if (!module)
        module = &oxModule::program();
    oxStr out{oxCapacity{261}};
    // getBuffer(261) asks for 261 units plus the terminator, so the 261-unit buffer grows to 262;
    // at most 259 units are copied in.
    char16_t* buffer = out.getBuffer(261);
    std::u16string_view text = module->string(number);
    size_t n = std::min<size_t>(text.size(), 259);
    std::copy_n(text.data(), n, buffer);
    out.releaseBuffer(static_cast<int64_t>(n));
    // The copy is sized to its text: put makes it length + 1 units, and an empty entry gives a
    // string with no buffer.
    return oxStr(out);
}
