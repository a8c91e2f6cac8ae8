// The wide printf: C conversions, except that %s and %c take wide arguments (%hs, %hc narrow ones).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/oxStr.h"
#include "core/oxText.h"

namespace {

// Writes into a bounded buffer and counts everything, like vsnprintf.
class Sink {
public:
    // Out may be null with zero units, as in a counting pass; nothing is written then, but every
    // unit is still counted.
    Sink(char16_t* out, size_t units) : out_(out), units_(units) {}

    void put(char16_t c)
    {
        // The last slot is kept for the terminator: with units 4 and "abcdef", "abc" is stored
        // while count_ reaches 6.
        if (out_ && count_ + 1 < units_)
            out_[count_] = c;
        ++count_;
    }
    void put(std::u16string_view s)
    {
        for (char16_t c : s)
            put(c);
    }
    void putNarrow(const char* s, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            put(static_cast<char16_t>(static_cast<unsigned char>(s[i])));
    }
    void pad(size_t n, char16_t c = u' ')
    {
        while (n--)
            put(c);
    }
    // Terminates at the end of the text or, when it was cut short, in the last slot; the return is
    // the uncut length, so a caller can size a buffer of count + 1.
    size_t finish()
    {
        if (out_ && units_ > 0)
            out_[count_ < units_ ? count_ : units_ - 1] = 0;
        return count_;
    }

private:
    char16_t* out_;
    size_t units_;
    size_t count_ = 0;
};

struct Spec {
    std::string flags;
    int width = -1;
    int precision = -1;
    enum Length { None, hh, h, l, ll, j, z, t, L } length = None;
    char conversion = 0;
};

// Pads only with spaces, on the left unless '-' was given: width 5 and "ab" give three spaces then
// "ab". A width of -1 (none), or one smaller than the text, adds nothing.
void putPadded(Sink& sink, const Spec& spec, std::u16string_view text)
{
    size_t width = spec.width > 0 ? static_cast<size_t>(spec.width) : 0;
    size_t padding = width > text.size() ? width - text.size() : 0;
    bool left = spec.flags.find('-') != std::string::npos;
    if (!left)
        sink.pad(padding);
    sink.put(text);
    if (left)
        sink.pad(padding);
}

// Numbers go through the C library with the same flags, width and precision.
template <typename T>
void putNumber(Sink& sink, const Spec& spec, const char* lengthText, T value)
{
    // Rebuilds a narrow format from the parsed pieces, e.g. flags "0", width 8, precision 2 and
    // 'f' give "%08.2f", so the C library does the number layout.
    std::string f = "%" + spec.flags;
    if (spec.width >= 0)
        f += std::to_string(spec.width);
    if (spec.precision >= 0)
        f += "." + std::to_string(spec.precision);
    f += lengthText;
    f += spec.conversion;
    // In the C locale: the texts write 12.50, not the 12,50 of the desktop's locale.
    const locale_t previous = uselocale(cNumberLocale());
    char small[128];
    std::string big;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // A first try goes into 128 bytes; when snprintf reports a longer result, it is formatted
    // again into a buffer of exactly n + 1 bytes.
    int n = std::snprintf(small, sizeof small, f.c_str(), value);
    if (n >= 0 && static_cast<size_t>(n) >= sizeof small) {
        big.assign(static_cast<size_t>(n) + 1, '\0');
        std::snprintf(big.data(), big.size(), f.c_str(), value);
    }
#pragma GCC diagnostic pop
    // The thread's previous locale is restored before any output; a negative n (a formatting
    // error) writes nothing.
    uselocale(previous);
    if (n >= 0)
        sink.putNarrow(big.empty() ? small : big.data(), static_cast<size_t>(n));
}

void putSigned(Sink& sink, const Spec& spec, va_list& args)
{
    switch (spec.length) {
    case Spec::l: return putNumber(sink, spec, "l", va_arg(args, long));
    case Spec::ll: return putNumber(sink, spec, "ll", va_arg(args, long long));
    case Spec::j: return putNumber(sink, spec, "j", va_arg(args, intmax_t));
    // z reads the signed ptrdiff_t here and size_t in putUnsigned.
    case Spec::z: return putNumber(sink, spec, "z", va_arg(args, ptrdiff_t));
    case Spec::t: return putNumber(sink, spec, "t", va_arg(args, ptrdiff_t));
    // Short arguments arrive promoted to int, so they are read as int and cut back: %hd with 70000
    // prints 4464.
    case Spec::h: return putNumber(sink, spec, "", static_cast<int>(static_cast<short>(va_arg(args, int))));
    case Spec::hh: return putNumber(sink, spec, "", static_cast<int>(static_cast<signed char>(va_arg(args, int))));
    default: return putNumber(sink, spec, "", va_arg(args, int));
    }
}

void putUnsigned(Sink& sink, const Spec& spec, va_list& args)
{
    switch (spec.length) {
    case Spec::l: return putNumber(sink, spec, "l", va_arg(args, unsigned long));
    case Spec::ll: return putNumber(sink, spec, "ll", va_arg(args, unsigned long long));
    case Spec::j: return putNumber(sink, spec, "j", va_arg(args, uintmax_t));
    case Spec::z: return putNumber(sink, spec, "z", va_arg(args, size_t));
    case Spec::t: return putNumber(sink, spec, "t", va_arg(args, size_t));
    case Spec::h: return putNumber(sink, spec, "", static_cast<unsigned>(static_cast<unsigned short>(va_arg(args, unsigned))));
    case Spec::hh: return putNumber(sink, spec, "", static_cast<unsigned>(static_cast<unsigned char>(va_arg(args, unsigned))));
    default: return putNumber(sink, spec, "", va_arg(args, unsigned));
    }
}

// Reads the conversion after '%'; returns the position after it, or null at a torn end.
const char16_t* parseSpec(const char16_t* p, Spec& spec, va_list& args)
{
    // The second test matters because the char cast keeps only the low byte: U+012D would
    // otherwise pass as '-'.
    while (*p && std::strchr("-+ #0", static_cast<char>(*p)) && *p < 0x80)
        spec.flags += static_cast<char>(*p++);
    // A negative width taken from the argument list means left alignment with its absolute value,
    // as in C.
    if (*p == u'*') {
        spec.width = va_arg(args, int);
        if (spec.width < 0) {
            spec.flags += '-';
            spec.width = -spec.width;
        }
        ++p;
    } else {
        // Width stays -1 when no digit follows.
        for (spec.width = -1; *p >= u'0' && *p <= u'9'; ++p)
            spec.width = (spec.width < 0 ? 0 : spec.width) * 10 + (*p - u'0');
    }
    if (*p == u'.') {
        ++p;
        // A '.' with no digits means precision 0; a negative '*' precision stays negative and is
        // then treated as absent, since the later checks test for >= 0.
        spec.precision = 0;
        if (*p == u'*') {
            spec.precision = va_arg(args, int);
            ++p;
        } else {
            for (; *p >= u'0' && *p <= u'9'; ++p)
                spec.precision = spec.precision * 10 + (*p - u'0');
        }
    }
    // Length modifiers, with the Windows spellings I64 and I32 the program's formats may carry.
    if (p[0] == u'h' && p[1] == u'h') spec.length = Spec::hh, p += 2;
    else if (p[0] == u'l' && p[1] == u'l') spec.length = Spec::ll, p += 2;
    else if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') spec.length = Spec::ll, p += 3;
    else if (p[0] == u'I' && p[1] == u'3' && p[2] == u'2') spec.length = Spec::None, p += 3;
    else if (*p == u'h') spec.length = Spec::h, ++p;
    else if (*p == u'l') spec.length = Spec::l, ++p;
    else if (*p == u'j') spec.length = Spec::j, ++p;
    else if (*p == u'z') spec.length = Spec::z, ++p;
    else if (*p == u't') spec.length = Spec::t, ++p;
    else if (*p == u'L') spec.length = Spec::L, ++p;
    // Returning null here lets the caller copy a directive cut off by the end of the format, such
    // as "%-5", literally.
    if (!*p)
        return nullptr;
    // A non-ASCII conversion becomes '?', which falls to the default case and is copied as it
    // stands.
    spec.conversion = *p < 0x80 ? static_cast<char>(*p) : '?';
    return p + 1;
}

}  // namespace

size_t oxFormatV(char16_t* out, size_t units, const char16_t* format, va_list args)
{
    Sink sink(out, units);
    va_list ap;
    // Works on a copy so the caller's list can serve another pass, as vformat does after counting.
    va_copy(ap, args);
    // A null format produces only the terminator and a result of 0.
    for (const char16_t* p = format; p && *p;) {
        if (*p != u'%') {
            sink.put(*p++);
            continue;
        }
        const char16_t* start = p++;
        Spec spec;
        const char16_t* next = parseSpec(p, spec, ap);
        if (!next) {  // a lone '%' at the end stands for itself
            sink.put(std::u16string_view(start));
            break;
        }
        p = next;
        switch (spec.conversion) {
        // "%5%" gives a lone '%' with no padding.
        case '%':
            sink.put(u'%');
            break;
        case 's': {
            std::u16string text;
            if (spec.length == Spec::h) {
                const char* s = va_arg(ap, const char*);
                // A null argument prints "(null)"; precision then cuts the text in UTF-16 units.
                text = s ? wideFromNarrow(s) : u"(null)";
            } else {
                const char16_t* s = va_arg(ap, const char16_t*);
                text = s ? std::u16string(wideView(s)) : u"(null)";
            }
            if (spec.precision >= 0 && text.size() > static_cast<size_t>(spec.precision))
                text.resize(static_cast<size_t>(spec.precision));
            putPadded(sink, spec, text);
            break;
        }
        case 'c': {
            int c = va_arg(ap, int);
            // With %hc only the low byte is kept; otherwise the low 16 bits.
            char16_t unit = spec.length == Spec::h ? static_cast<unsigned char>(c) : static_cast<char16_t>(c);
            putPadded(sink, spec, std::u16string_view(&unit, 1));
            break;
        }
        case 'd':
        case 'i':
            putSigned(sink, spec, ap);
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            putUnsigned(sink, spec, ap);
            break;
        case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
            if (spec.length == Spec::L)
                putNumber(sink, spec, "L", va_arg(ap, long double));
            else
                putNumber(sink, spec, "", va_arg(ap, double));
            break;
        case 'p':
            putNumber(sink, spec, "", va_arg(ap, void*));
            break;
        // The pointer is still taken from the list so later arguments keep their places.
        case 'n':  // writes through a pointer: never honoured
            (void)va_arg(ap, void*);
            break;
        // Copies the whole directive from '%', e.g. "%y" or "%5y"; it takes no argument of its
        // own, though a '*' width read before it has already been taken.
        default:  // unknown conversions are copied as they stand
            sink.put(std::u16string_view(start, static_cast<size_t>(p - start)));
            break;
        }
    }
    va_end(ap);
    return sink.finish();
}

// Variadic form of oxFormatV with the same return.
size_t oxFormat(char16_t* out, size_t units, const char16_t* format, ...)
{
    va_list args;
    va_start(args, format);
    size_t n = oxFormatV(out, units, format, args);
    va_end(args);
    return n;
}
