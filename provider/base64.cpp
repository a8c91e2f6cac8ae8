/*
 * Converts bytes to and from Base64 text, encoding through a 64-character table and decoding
 * through its arithmetic inverse, valueOf. Both functions report a buffer that is too small by
 * storing the required size and returning the size error. A caller can therefore call once to
 * learn the size and again to fill the buffer.
 */
#include "provider/base64.h"

#include "provider/errors.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kAlphabet, computed by ranges; padding and every other character give -1, which
// decoding skips.
int valueOf(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

}  // namespace

int base64Encode(const unsigned char* bytes, uint32_t count, char* buffer, uint32_t* length)
{
    if (!bytes || count == 0 || !length)
        return providerError::kInvalidParameter;
    // Four characters are needed for every started group of three bytes: 5 bytes need (5+2)/3*4 =
    // 8. The sum is done in 64 bits so counts near the 32-bit limit do not wrap.
    uint64_t needed = (static_cast<uint64_t>(count) + 2) / 3 * 4;
    if (!buffer || *length < needed) {
        *length = static_cast<uint32_t>(needed);
        return providerError::kBufferTooSmall;
    }
    char* out = buffer;
    for (uint32_t i = 0; i < count; i += 3) {
        uint32_t rest = count - i;
        // Packs up to three bytes big-endian into 24 bits, with missing bytes as zero; with rest
        // 1, only two characters carry data and two '=' follow.
        uint32_t group = bytes[i] << 16 | (rest > 1 ? bytes[i + 1] << 8 : 0) | (rest > 2 ? bytes[i + 2] : 0);
        *out++ = kAlphabet[group >> 18 & 63];
        *out++ = kAlphabet[group >> 12 & 63];
        *out++ = rest > 1 ? kAlphabet[group >> 6 & 63] : '=';
        *out++ = rest > 2 ? kAlphabet[group & 63] : '=';
    }
    *length = static_cast<uint32_t>(out - buffer);
    return 0;
}

int base64Decode(const char* text, uint32_t length, unsigned char* buffer, uint32_t* outLength)
{
    if (!text || length == 0 || !outLength || length % 4 != 0)
        return providerError::kInvalidParameter;
    // The size is set from the trailing padding: "TWE=" has 4 characters, giving 3 bytes minus one
    // for the '=', which is 2.
    uint32_t decoded = length / 4 * 3;
    if (text[length - 1] == '=') {
        --decoded;
        if (text[length - 2] == '=')
            --decoded;
    }
    if (!buffer || *outLength < decoded) {
        *outLength = decoded;
        return providerError::kBufferTooSmall;
    }
    // Skipped characters can only make the output shorter than `decoded`.
    uint32_t written = 0;
    uint32_t group = 0;
    int held = 0;
    // A group of k characters holds k-1 whole bytes, taken from bit 16 downward. The written <
    // decoded check stops extra characters from writing past the size promised above.
    auto flush = [&](int characters) {
        for (int i = 0; i < characters - 1 && written < decoded; ++i)
            buffer[written++] = static_cast<unsigned char>(group >> (16 - 8 * i));
    };
    for (uint32_t i = 0; i < length; ++i) {
        int value = valueOf(static_cast<unsigned char>(text[i]));
        if (value < 0)
            continue;
        group |= static_cast<uint32_t>(value) << (18 - 6 * held);
        if (++held == 4) {
            flush(4);
            group = 0;
            held = 0;
        }
    }
    // A trailing partial group of 2 or 3 characters still yields 1 or 2 bytes; a lone character
    // holds no whole byte and is dropped.
    if (held >= 2)
        flush(held);
    *outLength = written;
    return 0;
}
