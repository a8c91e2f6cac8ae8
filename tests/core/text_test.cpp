/*
 * Tests the core text helpers: the UTF-16 string class oxStr, narrow and UTF-8 conversion,
 * printf-style formatting, string tables, oxBlob, byte reversal and the recursive lock. oxStr
 * keeps no buffer for empty text, counts the terminator in its capacity, builds a narrow copy from
 * ansi() that follows later changes, and can lend its buffer once until releaseBuffer. Most tests
 * are tables of inputs and expected results, and the death tests check that misuse of a lent
 * buffer or a held blob stops the program with a message.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "core/oxBlob.h"
#include "core/oxModule.h"
#include "core/oxStr.h"
#include "core/oxText.h"
#include "TempDir.h"

namespace {

// Copies the view so that gtest compares contents and not pointers.
std::u16string str(const oxStr& s) { return std::u16string(s.view()); }

TEST(oxStr, EmptySourcesGiveNoBuffer)
{
    for (oxStr s : {oxStr(u""), oxStr(""), oxStr(static_cast<const char16_t*>(nullptr)), oxStr(oxStr())}) {
        EXPECT_EQ(s.text(), nullptr);
        EXPECT_EQ(s.length(), 0u);
        EXPECT_EQ(s.ansi(), nullptr);
        // With no buffer, compare(u"") gives -1 and compare(nullptr) gives 0; once reserve creates
        // a buffer the two results become 0 and 1.
        EXPECT_EQ(s.compare(u""), -1);
        EXPECT_EQ(s.compare(nullptr), 0);
    }
    oxStr s(u"");
    s.reserve(1);
    EXPECT_EQ(s.compare(u""), 0);
    EXPECT_EQ(s.compare(nullptr), 1);
}

TEST(oxStr, CapacityConstructor)
{
    struct Case {
        int64_t units;
        uint32_t capacity;
    } cases[] = {{0, 0}, {-1, 0}, {1, 1}, {261, 261}, {2147483647, 0}};
    for (const Case& c : cases) {
        oxStr s{oxCapacity{c.units}};
        EXPECT_EQ(s.capacity(), c.capacity) << c.units;
        EXPECT_EQ(s.length(), 0u);
        EXPECT_EQ(s.text() != nullptr, c.capacity != 0);
    }
}

TEST(oxStr, AssignAppendAndGrowth)
{
    oxStr s(u"wxyz");
    // Four units plus the terminator.
    EXPECT_EQ(s.capacity(), 5u);
    s.assign(u"ab");
    EXPECT_EQ(s.capacity(), 5u);  // buffers never shrink on assignment
    EXPECT_EQ(str(s), u"ab");

    s.append(u"");
    s.append(static_cast<const char16_t*>(nullptr));
    EXPECT_EQ(str(s), u"ab");
    EXPECT_EQ(s.capacity(), 5u);

    s.append("cdef");  // narrow source, grown to exactly what is needed
    EXPECT_EQ(str(s), u"abcdef");
    // Six units plus the terminator: the buffer grows only to the size needed.
    EXPECT_EQ(s.capacity(), 7u);

    s.append(s);  // appending itself must not read freed memory
    EXPECT_EQ(str(s), u"abcdefabcdef");

    // Assigning empty text frees the buffer, unlike assigning shorter non-empty text.
    s.assign(u"");
    EXPECT_EQ(s.text(), nullptr);
    EXPECT_EQ(s.capacity(), 0u);
}

TEST(oxStr, LendingTheBuffer)
{
    oxStr s(u"hello");
    // A request for 10 units gives room for 10 plus a terminator; releaseBuffer(10) sets the
    // length and terminates the text.
    char16_t* b = s.getBuffer(10);
    EXPECT_GE(s.capacity(), 11u);
    std::u16string text = u"hello, world";
    std::copy(text.begin(), text.begin() + 10, b);
    s.releaseBuffer(10);
    EXPECT_EQ(str(s), u"hello, wor");

    // A length at or above the capacity terminates at capacity - 1.
    oxStr t(u"abc");
    char16_t* tb = t.getBuffer();
    tb[0] = u'x';
    // "abc" has capacity 4, so a length of 1000 leaves 3 units.
    t.releaseBuffer(1000);
    EXPECT_EQ(t.length(), t.capacity() - 1);
    EXPECT_EQ(t.text()[0], u'x');

    // Releasing what was not lent changes nothing.
    oxStr u(u"keep");
    // No buffer was lent, so the release is ignored.
    u.releaseBuffer(1);
    EXPECT_EQ(str(u), u"keep");

    oxStr v(u"truncate me");
    v.truncate(8);
    EXPECT_EQ(str(v), u"truncate");
    v.truncate(100);
    EXPECT_EQ(str(v), u"truncate");
}

TEST(oxStrDeathTest, MisusingTheLentBufferStopsTheProgram)
{
    EXPECT_DEATH({ oxStr s(u"a"); s.getBuffer(); s.getBuffer(); }, "already lent");
    EXPECT_DEATH({ oxStr s(u"a"); s.getBuffer(); s.reserve(100); }, "lent");
    EXPECT_DEATH({ oxStr s(u"a"); s.getBuffer(); s.clear(); }, "lent");
    EXPECT_DEATH({ oxStr s; s.getBuffer(-1); }, "empty string");
    // The blob goes out of scope while still locked, which must stop the program with a message
    // about it being held.
    EXPECT_DEATH({ oxBlob b(4); b.lock(4); }, "held");
}

TEST(oxStr, NarrowConversion)
{
    struct Case {
        std::u16string wide;
        std::string narrow;
    } toNarrow[] = {
        {u"A\u00e9", "\x41\xe9"},
        {u"price \u20ac 5", ""},  // any unit above U+00FF empties the whole text
        {u"plain", "plain"},
    };
    for (const Case& c : toNarrow) {
        EXPECT_EQ(narrowFromWide(c.wide), c.narrow);
        oxStr s(c.wide.c_str());
        EXPECT_STREQ(s.ansi(), c.narrow.c_str());
    }
    // Each narrow byte becomes the unit of the same value, so a two-byte UTF-8 sequence gives two
    // units and is not decoded.
    EXPECT_EQ(wideFromNarrow("\xc3\xa9"), u"\u00c3\u00a9");
    EXPECT_EQ(str(oxStr("\xc3\xa9")), u"\u00c3\u00a9");

    // The narrow copy follows later changes.
    oxStr s(u"one");
    EXPECT_STREQ(s.ansi(), "one");
    s.assign(u"two");
    EXPECT_STREQ(s.ansi(), "two");
}

TEST(oxStr, Utf8Conversion)
{
    // The last sample needs a surrogate pair, which must survive the round trip.
    std::u16string samples[] = {u"", u"abc", u"\u00e9t\u00e9", u"\u20ac", u"\U0001F600 smile"};
    for (const auto& s : samples)
        EXPECT_EQ(wideFromUtf8(utf8FromWide(s)), s);
    EXPECT_EQ(utf8FromWide(u"\u00e9\u20ac"), "\xc3\xa9\xe2\x82\xac");
    // Broken input never throws or reads past the end.
    EXPECT_EQ(wideFromUtf8("a\xc3"), u"a\ufffd");
    EXPECT_EQ(wideFromUtf8("\xff\xfe"), u"\ufffd\ufffd");
    EXPECT_EQ(wideFromUtf8("\xc0\xaf"), u"\ufffd\ufffd");  // overlong
    EXPECT_EQ(utf8FromWide(std::u16string(1, u'\xd800')), "\xef\xbf\xbd");
}

TEST(oxStr, Compare)
{
    oxStr s(u"abc");
    EXPECT_EQ(s.compare(u"abc"), 0);
    EXPECT_LT(s.compare(u"abd"), 0);
    EXPECT_GT(s.compare(u"ab"), 0);
    EXPECT_GT(s.compare(nullptr), 0);
    // 'B' is 0x42 and 'a' is 0x61, so the comparison follows unit values.
    EXPECT_LT(oxStr(u"B").compare(u"a"), 0);  // ordinal, not case-folded
}

TEST(oxStr, Format)
{
    struct Case {
        std::u16string expected;
        oxStr actual;
    } cases[] = {
        {u"1.2", oxStr::format(u"%d.%d", 1, 2)},
        {u"Calling [5551234]", oxStr::format(u"Calling [%s]", u"5551234")},
        {u"sip:alice@example.org", oxStr::format(u"sip:%s@%s", u"alice", u"example.org")},
        {u"In Call - \u20ac0.0123/min", oxStr::format(u"In Call - \u20ac%5.4f/min", 0.0123)},
        {u"09:05", oxStr::format(u"%2.2d:%2.2d", 9, 5)},
        {u"4294967295", oxStr::format(u"%lu", 4294967295ul)},
        {u"[  ab][ab  ][a]", oxStr::format(u"[%4s][%-4s][%.1s]", u"ab", u"ab", u"abc")},
        {u"narrow caf\u00e9", oxStr::format(u"narrow %hs", "caf\xe9")},
        {u"100%", oxStr::format(u"100%%")},
        {u"x=ff X=FF o=17", oxStr::format(u"x=%x X=%X o=%o", 255, 255, 15)},
        {u"-00042|+7", oxStr::format(u"%06d|%+d", -42, 7)},
        {u"#\u00e9#", oxStr::format(u"#%c#", u'\u00e9')},
        {u"(null)", oxStr::format(u"%s", static_cast<const char16_t*>(nullptr))},
        {u"big 12345678901", oxStr::format(u"big %lld", 12345678901ll)},
        {u"end %", oxStr::format(u"end %")},
        {u"\u20ac", oxStr::format(u"\u20ac")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(str(c.actual), c.expected);

    oxStr empty = oxStr::format(u"");
    EXPECT_EQ(empty.text(), nullptr);
    EXPECT_EQ(oxStr::format(nullptr).text(), nullptr);
    EXPECT_EQ(oxStr::format(u"%s", u"").text(), nullptr);  // nothing printed: no buffer
}

// A desktop whose locale writes decimals with a comma (the toolkit takes the desktop's locale over
// at start): the phone's texts still show "12.50" and its records still read as 12.5.
TEST(oxStr, DecimalsKeepTheirPointInACommaLocale)
{
    TempDir folder;
    // Builds a German locale into the temporary folder with localedef and switches only this
    // thread to it with uselocale; the snprintf check confirms the comma before the helpers are
    // tested.
    const std::string command = "localedef -i de_DE -f UTF-8 " + (folder.path() / "de_DE.UTF-8").string() + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ::setenv("LOCPATH", folder.path().c_str(), 1);
    locale_t german = newlocale(LC_ALL_MASK, "de_DE.UTF-8", nullptr);
    ::unsetenv("LOCPATH");
    ASSERT_NE(german, locale_t(0));
    const locale_t previous = uselocale(german);
    char check[16];
    std::snprintf(check, sizeof check, "%.2f", 12.5);
    EXPECT_STREQ(check, "12,50") << "not a comma locale";

    EXPECT_EQ(str(oxStr::format(u"Credit: \u20ac%5.2f", 12.5)), u"Credit: \u20ac12.50");
    EXPECT_EQ(str(oxStr::format(u"In Call - \u20ac%5.4f/min", 0.052)), u"In Call - \u20ac0.0520/min");
    // decimalFromText reads the leading number and ignores the text after it; empty text gives 0.
    EXPECT_EQ(decimalFromText(u"12.50"), 12.5);
    EXPECT_EQ(decimalFromText(u"-0.75 EUR"), -0.75);
    EXPECT_EQ(decimalFromText(u""), 0.0);

    // Restores the previous thread locale before the German one is freed.
    uselocale(previous);
    freelocale(german);
}

TEST(oxStr, FormatIntoFixedFieldsTruncatesSafely)
{
    char16_t field[8];
    size_t n = oxFormatField(field, u"sip:%s@%s", u"alice", u"example.org");
    EXPECT_EQ(n, 21u);  // the full length, like snprintf
    EXPECT_EQ(std::u16string(field), u"sip:ali");

    std::u16string big(5000, u'x');
    oxStr s = oxStr::format(u"<%s>", big.c_str());
    // format has no fixed limit: 5000 units plus the two brackets.
    EXPECT_EQ(s.length(), 5002u);
}

TEST(oxStr, LoadString)
{
    struct Case {
        unsigned number;
        std::u16string text;
    } cases[] = {
        {51, u"ZAVOLY"},
        {52, u"ZAVOLY"},
        {10302, u"Moved temporarly"},
        {10480, u"Temporarly unavailable"},
        {10486, u"Busy here"},
        {10703, u"Error sending message to destination"},
        {10999, u""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(str(oxStr::loadString(nullptr, c.number)), c.text) << c.number;

    std::string table = "1 \"" + std::string(300, 'a') + "\"\n2 \"tab\\there \\\"q\\\"\"\n";
    oxModule module({{"strings.txt", table}});
    // A 300-character entry comes back cut to 259 units, and the escapes \t and \" are decoded.
    EXPECT_EQ(str(oxStr::loadString(&module, 1)), std::u16string(259, u'a'));
    EXPECT_EQ(str(oxStr::loadString(&module, 2)), u"tab\there \"q\"");
}

TEST(oxModule, ShippedStringTableIsWellFormedAndComplete)
{
    std::map<unsigned, std::u16string> strings;
    int bad = 0;
    // On failure the out value names the first bad line.
    EXPECT_TRUE(parseStringTable(oxModule::program().file("strings.txt"), strings, &bad)) << "line " << bad;
    EXPECT_EQ(strings.size(), 60u);  // 51, 52 and the 58 SIP status texts

    for (std::string broken : {"12 no quotes", "\"no number\"", "7 \"unterminated", "8 \"bad \\q escape\"", "9 \"x\" trailing"}) {
        std::map<unsigned, std::u16string> out;
        EXPECT_FALSE(parseStringTable("1 \"ok\"\n" + broken, out, &bad)) << broken;
        EXPECT_EQ(bad, 2);
        EXPECT_EQ(out.size(), 1u);
    }
}

TEST(oxBlob, ResizeLockAndHolders)
{
    oxBlob blob(4);
    EXPECT_EQ(blob.size(), 4u);
    std::copy_n("abcd", 4, blob.data());
    // resize returns 0 and keeps the size when asked for no more than the current size.
    EXPECT_EQ(blob.resize(2), 0);  // smaller: unchanged
    EXPECT_EQ(blob.resize(4), 0);
    EXPECT_EQ(blob.size(), 4u);

    // lock grows the blob to 16 bytes, keeps the first four and counts one holder.
    unsigned char* bytes = blob.lock(16);
    EXPECT_EQ(blob.size(), 16u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "abcd");  // kept while growing
    EXPECT_EQ(blob.holders(), 1);
    EXPECT_EQ(blob.unlock(), 0);

    oxBlob empty;
    EXPECT_EQ(empty.data(), nullptr);
    EXPECT_EQ(empty.size(), 0u);
}

TEST(reverseBytes, Table)
{
    struct Case {
        std::vector<unsigned char> in;
        size_t length, offset;
        std::vector<unsigned char> out;
    } cases[] = {
        {{1, 2, 3, 4, 5}, 5, 0, {5, 4, 3, 2, 1}},
        {{1, 2, 3, 4}, 4, 0, {4, 3, 2, 1}},
        {{1, 2, 3, 4, 5}, 3, 1, {1, 4, 3, 2, 5}},
        {{7}, 1, 0, {7}},
        {{7, 8}, 0, 0, {7, 8}},
    };
    for (Case& c : cases) {
        // Reverses length bytes starting at offset and leaves the rest; a length of 0 changes
        // nothing.
        reverseBytes(c.in.data(), c.length, c.offset);
        EXPECT_EQ(c.in, c.out);
    }
}

TEST(oxLock, RecursiveAndExclusive)
{
    oxLock lock;
    int counter = 0;
    auto work = [&] {
        for (int i = 0; i < 10000; ++i) {
            oxAutoLock outer(lock);
            // The same thread locks again through the pointer form, so the lock must be recursive;
            // the total of 20000 also requires the two threads to exclude each other.
            oxAutoLock inner(&lock);  // the same thread enters again
            ++counter;
        }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 20000);
    oxAutoLock none(static_cast<oxLockBase*>(nullptr));  // a null lock is allowed
}

}  // namespace
