// The text codecs of the provider exchanges: form encoding and base64.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "provider/provider.h"

namespace {

// Each case goes through both overloads. The buffer form's output is first filled with 'Z', so a
// missing terminator would make STREQ fail. Letters, digits, -_.~*'() and ! pass unchanged, a
// space becomes +, and every other byte becomes % plus two upper-case hex digits; for example,
// 0xE6 becomes %E6.
TEST(urlEncode, Table)
{
    struct Case {
        const char* text;
        const char* encoded;
    } cases[] = {
        {"", ""},
        {"a b+c/d=", "a+b%2Bc%2Fd%3D"},
        {"A-Z_0.9~*'()", "A-Z_0.9~*'()"},
        {"&?#%", "%26%3F%23%25"},
        {"\xE6\xFF\x01", "%E6%FF%01"},
        {"AZaz09!", "AZaz09!"},
    };
    for (const Case& c : cases) {
        char out[64];
        std::memset(out, 'Z', sizeof out);
        urlEncode(c.text, out);
        EXPECT_STREQ(out, c.encoded) << c.text;
        EXPECT_EQ(urlEncode(std::string(c.text)), c.encoded);
    }
    // The worst case fills exactly three times the input plus the terminator.
    char full[3 * 4 + 1];
    urlEncode("////", full);
    EXPECT_STREQ(full, "%2F%2F%2F%2F");
}

TEST(base64Encode, Table)
{
    struct Case {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"abc", "YWJj"},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {std::string("\0\0\0", 3), "AAAA"},
        {"\xFB\xFF\xBF", "+/+/"},
        {"hello world", "aGVsbG8gd29ybGQ="},
    };
    for (const Case& c : cases) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
        uint32_t length = 0;
        // A null output asks for the size: the call returns 122 and sets length to the encoded
        // size. The strlen comparison shows that this size counts no terminator.
        EXPECT_EQ(base64Encode(bytes, static_cast<uint32_t>(c.bytes.size()), nullptr, &length), 122);
        ASSERT_EQ(length, std::strlen(c.text));
        std::string out(length, '\0');
        // With a buffer of exactly that size the call returns 0, and length then equals the text's
        // size. For example, "ab" is 16 bits, which fill three characters and take one = of
        // padding.
        EXPECT_EQ(base64Encode(bytes, static_cast<uint32_t>(c.bytes.size()), out.data(), &length), 0);
        EXPECT_EQ(out, c.text);
        EXPECT_EQ(length, out.size());
    }
}

TEST(base64Encode, RefusedArguments)
{
    const unsigned char bytes[] = {1, 2, 3};
    char out[8];
    uint32_t length = sizeof out;
    EXPECT_EQ(base64Encode(nullptr, 3, out, &length), 87);
    EXPECT_EQ(base64Encode(bytes, 0, out, &length), 87);
    EXPECT_EQ(base64Encode(bytes, 3, out, nullptr), 87);
    length = 3;  // one short: a size query
    // Three input bytes need four characters, so a length of 3 gets 122 and the needed 4 instead
    // of output.
    EXPECT_EQ(base64Encode(bytes, 3, out, &length), 122);
    EXPECT_EQ(length, 4u);
}

TEST(base64Decode, Table)
{
    struct Case {
        const char* text;
        int sizeResult;          // of the size query
        uint32_t size;           // the size it announces
        std::string bytes;       // what decoding gives
    } cases[] = {
        {"YQ==", 122, 1, "a"},
        {"YWI=", 122, 2, "ab"},
        {"YWJj", 122, 3, "abc"},
        {"aGVsbG8gd29ybGQ=", 122, 11, "hello world"},
        {"+/+/", 122, 3, "\xFB\xFF\xBF"},
        // Characters outside the alphabet are skipped; only the bytes really decoded are counted.
        {"YW!j", 122, 3, "ah"},
        {"!!!!", 122, 3, ""},
        {"YWJj\r\nYQ==", 87, 0, ""},
        {"YWJjYQ", 87, 0, ""},
        {"", 87, 0, ""},
    };
    // The size query counts four characters as three bytes minus one byte per =. It rejects
    // lengths that are not a multiple of four (10, 6 and 0 here) with 87. Decoding then skips
    // characters outside the alphabet. For example, in "YW!j" the characters Y, W and j give 18
    // bits, which are 'a', 'h' and two leftover bits, so size falls from 3 to 2.
    for (const Case& c : cases) {
        uint32_t size = 0;
        uint32_t length = static_cast<uint32_t>(std::strlen(c.text));
        ASSERT_EQ(base64Decode(c.text, length, nullptr, &size), c.sizeResult) << c.text;
        if (c.sizeResult != 122)
            continue;
        EXPECT_EQ(size, c.size) << c.text;
        // One extra byte of 0xEE after the announced size catches any write past it. The second
        // call updates size to the bytes actually decoded.
        std::string out(size + 1, '\xEE');
        EXPECT_EQ(base64Decode(c.text, length, reinterpret_cast<unsigned char*>(out.data()), &size), 0);
        EXPECT_EQ(out.substr(0, size), c.bytes) << c.text;
        EXPECT_EQ(out.back(), '\xEE') << "wrote past the decoded size: " << c.text;
    }
}

TEST(base64Decode, RefusedArguments)
{
    unsigned char out[4];
    uint32_t size = sizeof out;
    EXPECT_EQ(base64Decode(nullptr, 4, out, &size), 87);
    EXPECT_EQ(base64Decode("YQ==", 4, out, nullptr), 87);
    // A buffer smaller than the decoded size is a size query, never a short success.
    size = 2;
    EXPECT_EQ(base64Decode("YWJj", 4, out, &size), 122);
    EXPECT_EQ(size, 3u);
}

TEST(base64, RoundTripOfEveryLength)
{
    std::string bytes;
    // Lengths 1 to 299 cover every remainder mod 3, so every padding form is round-tripped. n * 37
    // truncated to char spreads the byte values, including high ones.
    for (int n = 1; n < 300; ++n) {
        bytes.push_back(static_cast<char>(n * 37));
        const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
        uint32_t length = 0;
        base64Encode(in, static_cast<uint32_t>(bytes.size()), nullptr, &length);
        std::string text(length, '\0');
        ASSERT_EQ(base64Encode(in, static_cast<uint32_t>(bytes.size()), text.data(), &length), 0);
        uint32_t size = 0;
        base64Decode(text.data(), length, nullptr, &size);
        std::string back(size, '\0');
        ASSERT_EQ(base64Decode(text.data(), length, reinterpret_cast<unsigned char*>(back.data()), &size), 0);
        ASSERT_EQ(back, bytes) << n;
    }
}

}  // namespace
