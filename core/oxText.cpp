/*
 * Helpers for null-terminated UTF-16 text: length, ordinal comparison, bounded copies into fixed
 * fields, and conversions to and from Latin-1 and UTF-8. Also reverses bytes in place and parses
 * decimals in one shared C locale, so the desktop's decimal comma never applies.
 */
#include "core/oxText.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

size_t wideLength(const char16_t* text)
{
    if (!text)
        return 0;
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

int wideCompare(const char16_t* a, const char16_t* b)
{
    // Null sorts before any text and equals only null: (null, u"a") gives -1.
    if (!a || !b)
        return (a ? 1 : 0) - (b ? 1 : 0);
    for (;; ++a, ++b) {
        if (*a != *b)
            return *a < *b ? -1 : 1;
        if (!*a)
            return 0;
    }
}

void wideCopy(char16_t* field, size_t units, std::u16string_view src)
{
    if (units == 0)
        return;
    // Copies at most units - 1 and zero-fills the rest of the field, so it is always terminated
    // and holds no stale units.
    size_t n = std::min(src.size(), units - 1);
    std::copy_n(src.data(), n, field);
    std::fill(field + n, field + units, u'\0');
}

void wideCopy(char16_t* field, size_t units, const char16_t* src)
{
    wideCopy(field, units, wideView(src));
}

std::string narrowFromWide(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        // All or nothing: one unit above U+00FF makes the whole result empty.
        if (c > 0xFF)
            return {};
        out.push_back(static_cast<char>(c));
    }
    return out;
}

std::u16string wideFromNarrow(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (char c : text)
        out.push_back(static_cast<unsigned char>(c));
    return out;
}

std::string utf8FromWide(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A surrogate pair joins into one code point: D83D DE00 gives 0x1F600, written as F0 9F 98
        // 80; an unpaired surrogate becomes U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::u16string wideFromUtf8(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    while (i < text.size()) {
        unsigned char b = byte(i);
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
        char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        // The sequence must fit in the remaining bytes; a bad lead byte sets extra to -1 and fails
        // here.
        bool ok = extra >= 0 && i + static_cast<size_t>(extra) < text.size();
        for (int k = 1; ok && k <= extra; ++k) {
            unsigned char t = byte(i + k);
            ok = (t & 0xC0) == 0x80;
            c = (c << 6) | (t & 0x3F);
        }
        static const char32_t least[] = {0, 0x80, 0x800, 0x10000};
        // Overlong, out-of-range or surrogate values are rejected; each failure emits one U+FFFD
        // and moves on a single byte, so C0 80 gives two of them.
        if (!ok || c < least[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        i += extra + 1;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

// Reverses the length bytes starting at offset, in place.
void reverseBytes(unsigned char* buffer, size_t length, size_t offset)
{
    if (length > 1)
        std::reverse(buffer + offset, buffer + offset + length);
}

locale_t cNumberLocale()
{
    // Created once and shared by all callers.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

double decimalFromText(std::u16string_view text)
{
    // Text with a unit above U+00FF narrows to empty, which strtod_l reads as 0.
    return strtod_l(narrowFromWide(text).c_str(), nullptr, cNumberLocale());
}
