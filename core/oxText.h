// Plain wide text (UTF-16 code units ending in a zero unit) and its conversions.
//
// The program's narrow form is one byte per character, ISO 8859-1. UTF-8 is used only where a
// library demands it (XML documents, the desktop's secret store).
#pragma once

#include <clocale>

#include <cstddef>
#include <string>
#include <string_view>

// Units before the terminator; 0 for null.
size_t wideLength(const char16_t* text);

// Ordinal comparison of code units; a null text sorts before every other text, two nulls are equal.
int wideCompare(const char16_t* a, const char16_t* b);

// Copies as much of src as fits into a fixed field of `units` code units, always terminated, the
// unused rest zeroed (record fields are compared and stored whole). A null src empties the field.
void wideCopy(char16_t* field, size_t units, const char16_t* src);
void wideCopy(char16_t* field, size_t units, std::u16string_view src);

template <size_t N>
void wideCopy(char16_t (&field)[N], const char16_t* src) { wideCopy(field, N, src); }
template <size_t N>
void wideCopy(char16_t (&field)[N], std::u16string_view src) { wideCopy(field, N, src); }

// ISO 8859-1. A text with any unit above U+00FF converts, as a whole, to the empty narrow text.
std::string narrowFromWide(std::u16string_view text);
std::u16string wideFromNarrow(std::string_view text);

// UTF-8. Invalid input bytes become U+FFFD; an unpaired surrogate becomes U+FFFD.
std::string utf8FromWide(std::u16string_view text);
std::u16string wideFromUtf8(std::string_view text);

// A fixed-size text field of a record, up to its terminator or its end.
template <size_t N>
std::u16string_view fieldView(const char16_t (&field)[N])
{
    size_t length = 0;
    while (length < N && field[length])
        ++length;
    return {field, length};
}

inline std::u16string_view wideView(const char16_t* text)
{
    return text ? std::u16string_view(text, wideLength(text)) : std::u16string_view();
}

// The "C" locale, for conversions that must not follow the one the user interface takes over
// from the desktop (which may write 12,50 for 12.50).
locale_t cNumberLocale();
// The number at the start of `text`, read with a decimal point whatever the locale; 0 when none.
double decimalFromText(std::u16string_view text);

// Reverses buffer[offset] ... buffer[offset + length - 1] in place.
void reverseBytes(unsigned char* buffer, size_t length, size_t offset = 0);
