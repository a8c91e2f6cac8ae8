/*
 * Tests the fixed-size record lists for contacts, call history and server accounts by comparing
 * the files they save with byte images built by hand, and by loading such images back, including
 * damaged ones. Bytes writes little-endian integers and UTF-16 text at chosen offsets into a
 * zero-filled buffer, and header builds the 32-byte file header: its own size, then head,
 * capacity, count, cursor and default index. A damaged file makes load fail, report an error and
 * move the file aside to a ".bad" name, and the next save still writes a good file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "TempDir.h"
#include "core/lists.h"

namespace {

// Records and files assembled by hand from the field tables, byte by byte.
struct Bytes {
    std::string data;
    explicit Bytes(size_t size) : data(size, '\0') {}
    // Stores the low byte first, so 0x0708 becomes the bytes 08 07; std::string indexing is
    // unchecked, so every offset must lie inside the buffer.
    void u16(size_t at, uint16_t v) { data[at] = char(v & 0xFF), data[at + 1] = char(v >> 8); }
    void u32(size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) data[at + i] = char((v >> (8 * i)) & 0xFF); }
    // The value is cast to unsigned before shifting, so -1 turns into eight 0xFF bytes.
    void i64(size_t at, int64_t v) { for (int i = 0; i < 8; ++i) data[at + i] = char((uint64_t(v) >> (8 * i)) & 0xFF); }
    // Writes two bytes per UTF-16 unit and no terminator; the zero fill supplies one only when the
    // field is longer than the text.
    void text(size_t at, std::u16string_view s) { for (size_t i = 0; i < s.size(); ++i) u16(at + 2 * i, s[i]); }
    void byte(size_t at, uint8_t v) { data[at] = char(v); }
};

std::string header(int32_t head, int32_t capacity, int32_t count, int32_t cursor = 0, int32_t defaultIndex = 0)
{
    Bytes h(32);
    // The first word is the header's own size; the damaged-file table shows that a file with
    // another value here is rejected.
    h.u32(0, 32);
    h.u32(4, uint32_t(head));
    h.u32(8, uint32_t(capacity));
    h.u32(12, uint32_t(count));
    h.u32(16, uint32_t(cursor));
    h.u32(20, uint32_t(defaultIndex));
    return h.data;
}

// Only the name and the first phone slot are filled; value-initialisation zeroes every other byte,
// which the memcmp checks and byte images depend on.
_contact_t contact(const std::u16string& name, const std::u16string& number = u"", PhoneKind kind = PhoneKind::None)
{
    _contact_t c{};
    wideCopy(c.name, name);
    wideCopy(c.phones[0].number, number);
    c.phones[0].kind = static_cast<uint8_t>(kind);
    return c;
}

_callentry_t call(const std::u16string& number, int64_t time, bool outgoing = true, bool answered = true)
{
    _callentry_t e{};
    wideCopy(e.number, number);
    e.outgoing = outgoing;
    e.answered = answered;
    e.time = time;
    return e;
}

// An in-memory credential store, so that the account file can be compared byte for byte.
struct MemoryStore : CredentialStore {
    std::map<std::u16string, std::u16string> entries;
    bool store(std::u16string_view d, std::u16string_view u, std::u16string_view p) override
    {
        if (p.empty())
            return remove(d, u);
        entries[std::u16string(d) + u"\n" + std::u16string(u)] = p;
        return true;
    }
    bool lookup(std::u16string_view d, std::u16string_view u, std::u16string& p) override
    {
        auto it = entries.find(std::u16string(d) + u"\n" + std::u16string(u));
        if (it == entries.end())
            return false;
        p = it->second;
        return true;
    }
    bool remove(std::u16string_view d, std::u16string_view u) override
    {
        entries.erase(std::u16string(d) + u"\n" + std::u16string(u));
        return true;
    }
};

struct ListsTest : ::testing::Test {
    TempDir dir;
};

TEST_F(ListsTest, FilesAreByteIdenticalToTheFieldTables)
{
    // Contacts: two records.
    ContactList contacts;
    ASSERT_EQ(contacts.setFile(u"contacts.txt"), 1);
    _contact_t anna = contact(u"Anna", u"+4930123", PhoneKind::Mobile);
    wideCopy(anna.phones[3].number, u"555");
    anna.phones[3].kind = static_cast<uint8_t>(PhoneKind::Work);
    contacts.add(anna);
    contacts.add(contact(u"Bo\u00e9", u"1", PhoneKind::Home));
    contacts.setDefault(1);
    ASSERT_EQ(contacts.save(), 1);

    // A contact record is 1476 bytes after the 32-byte header. The name starts at 64, the first
    // phone number at 192 and its kind byte at 512, and phone slots are 321 bytes apart, so slot 3
    // puts its number at 192 + 963 = 1155 and its kind at 512 + 963 = 1475, the record's last
    // byte.
    Bytes c(32 + 2 * 1476);
    // Capacity 100, count 2 and default index 1, which comes from setDefault(1).
    c.data.replace(0, 32, header(0, 100, 2, 0, 1));
    c.text(32 + 64, u"Anna");
    c.text(32 + 192, u"+4930123");
    // The kind bytes 1, 3 and 2 are the stored values for Mobile, Work and Home.
    c.byte(32 + 512, 1);
    c.text(32 + 192 + 321 * 3, u"555");
    c.byte(32 + 512 + 321 * 3, 3);
    c.text(32 + 1476 + 64, u"Bo\u00e9");
    c.text(32 + 1476 + 192, u"1");
    c.byte(32 + 1476 + 512, 2);
    EXPECT_EQ(TempDir::read("contacts.txt"), c.data);

    // Calls.
    CallList calls;
    calls.setFile(u"calllist.txt");
    calls.add(call(u"5551234", 1700000000, true, true));
    calls.add(call(u"bob", -1, false, false));
    ASSERT_EQ(calls.save(), 1);
    // A call record is 202 bytes: the number at 0, the outgoing and answered flags at 192 and 193,
    // and an 8-byte time at 194. The list holds 20 records, and the second call's zero flags need
    // no writes.
    Bytes k(32 + 2 * 202);
    k.data.replace(0, 32, header(0, 20, 2));
    k.text(32, u"5551234");
    k.byte(32 + 192, 1);
    k.byte(32 + 193, 1);
    k.i64(32 + 194, 1700000000);
    k.text(32 + 202, u"bob");
    k.i64(32 + 202 + 194, -1);
    EXPECT_EQ(TempDir::read("calllist.txt"), k.data);

    // Accounts: every field, the password written empty.
    MemoryStore store;
    SipServerAccountList accounts;
    accounts.setCredentialStore(&store);
    accounts.setFile(u"sipservers.txt");
    _sipserveraccount_t a{};
    wideCopy(a.username, u"alice");
    wideCopy(a.password, u"s3cret");
    wideCopy(a.domain, u"sip.example.org");
    wideCopy(a.auth_scheme, u"Digest");
    a.provisioned = 1;
    wideCopy(a.registration_server, u"reg.example.org:5070");
    wideCopy(a.codec_list, u"PCMU;PCMA");
    wideCopy(a.credit, u"12.50");
    wideCopy(a.web_signup_url, u"http://example.org/signup");
    a.reg_expiry = 1800;
    wideCopy(a.international_dialing_prefix, u"00");
    wideCopy(a.local_dialing_prefix, u"0");
    wideCopy(a.country_code, u"49");
    wideCopy(a.country_name, u"Germany");
    accounts.add(a);
    ASSERT_EQ(accounts.save(), 1);
    // An account record is 1340 bytes and the list holds 4. The image never writes the password,
    // so those bytes must stay zero in the file; the expiry is a 16-bit value at 1250.
    Bytes s(32 + 1340);
    s.data.replace(0, 32, header(0, 4, 1));
    s.text(32 + 0, u"alice");
    s.text(32 + 128, u"sip.example.org");
    s.text(32 + 384, u"Digest");
    s.byte(32 + 449, 1);
    s.text(32 + 450, u"reg.example.org:5070");
    s.text(32 + 706, u"PCMU;PCMA");
    s.text(32 + 962, u"12.50");
    s.text(32 + 994, u"http://example.org/signup");
    s.u16(32 + 1250, 1800);
    s.text(32 + 1252, u"00");
    s.text(32 + 1260, u"0");
    s.text(32 + 1268, u"49");
    s.text(32 + 1276, u"Germany");
    EXPECT_EQ(TempDir::read("sipservers.txt"), s.data);
    EXPECT_EQ(accounts.item(0)->password, std::u16string(u"s3cret"));  // memory keeps it

    // And the hand-made files load back to the same records.
    ContactList again;
    again.setFile(u"contacts.txt");
    ASSERT_EQ(again.load(), 1);
    ASSERT_EQ(again.count(), 2);
    // memcmp compares whole records, zero fill included, so loading must give back every byte that
    // was saved.
    EXPECT_EQ(std::memcmp(again.item(0), &anna, sizeof anna), 0);
    EXPECT_EQ(again.getDefault(), 1);
}

TEST_F(ListsTest, CallHistoryKeepsTheLastTwentyAcrossSaveAndLoad)
{
    CallList calls;
    calls.setFile(u"calllist.txt");
    // Twenty-one calls go into a list of 20: the last one overwrites slot 0 and moves head to 1,
    // while count stays at 20.
    for (int i = 0; i < 21; ++i)
        ASSERT_EQ(calls.add(call(u"n" + std::u16string(1, char16_t(u'A' + i)), i)), 1);
    EXPECT_EQ(calls.header().head, 1);
    EXPECT_EQ(calls.count(), 20);
    ASSERT_EQ(calls.save(), 1);

    CallList loaded;
    loaded.setFile(u"calllist.txt");
    ASSERT_EQ(loaded.load(), 1);
    EXPECT_EQ(loaded.header().head, 1);
    loaded.rewind();
    _callentry_t e{};
    // Reading starts at head, so the times come out as 1 to 20, oldest first, with the call at
    // time 0 gone.
    for (int i = 1; i <= 20; ++i) {
        ASSERT_EQ(loaded.next(e), 1);
        EXPECT_EQ(e.time, i);  // oldest first, the first call dropped
    }
    EXPECT_EQ(loaded.next(e), 0);
}

// Unlike the call history, full contact and account lists do not wrap: add returns 0, head stays 0
// and the last slot keeps its record (99 % 10 gives "c9").
TEST_F(ListsTest, FullListsRefuseMore)
{
    SipServerAccountList accounts;
    ContactList contacts;
    _sipserveraccount_t a{};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(accounts.add(a), 1);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(contacts.add(contact(u"c" + std::u16string(1, char16_t(u'0' + i % 10)))), 1);
    EXPECT_EQ(accounts.add(a), 0);
    EXPECT_EQ(contacts.add(contact(u"extra")), 0);
    EXPECT_EQ(accounts.count(), 4);
    EXPECT_EQ(contacts.count(), 100);
    EXPECT_EQ(contacts.header().head, 0);
    EXPECT_EQ(std::u16string(contacts.item(99)->name), u"c9");
}

TEST_F(ListsTest, IndexOperations)
{
    ContactList list;
    _contact_t out{};
    // Indices outside 0 to count-1, negative ones included, are rejected with 0, and item gives
    // null for them.
    EXPECT_EQ(list.replace(0, contact(u"x")), 0);  // empty list
    EXPECT_EQ(list.get(0, out), 0);
    EXPECT_EQ(list.item(0), nullptr);
    for (const char16_t* n : {u"a", u"b", u"c", u"d"})
        list.add(contact(n));
    EXPECT_EQ(list.get(-1, out), 0);
    EXPECT_EQ(list.get(4, out), 0);
    EXPECT_EQ(list.replace(4, contact(u"x")), 0);
    EXPECT_EQ(list.remove(4), 0);
    EXPECT_EQ(list.replace(1, contact(u"B")), 1);

    // Removing the record at the cursor keeps the iteration in step; at 0 it stays 0.
    struct Case {
        int cursor, removed, cursorAfter;
    } cases[] = {{2, 2, 1}, {0, 0, 0}, {3, 1, 3}};
    for (const Case& c : cases) {
        ContactList l;
        for (const char16_t* n : {u"a", u"b", u"c", u"d"})
            l.add(contact(n));
        for (int i = 0; i < c.cursor; ++i)
            l.next(out);
        EXPECT_EQ(l.remove(c.removed), 1);
        EXPECT_EQ(l.header().cursor, c.cursorAfter);
        EXPECT_EQ(l.count(), 3);
    }
    ContactList l;
    for (const char16_t* n : {u"a", u"b", u"c", u"d"})
        l.add(contact(n));
    l.remove(1);
    std::u16string order;
    l.rewind();
    while (l.next(out))
        order += out.name;
    EXPECT_EQ(order, u"acd");

    l.setDefault(2);
    EXPECT_EQ(l.getDefault(), 2);
    // With three records only 0 to 2 are accepted, so the default stays at 2; the optional out
    // value comes back 0 here.
    l.setDefault(3);  // not below count: ignored
    int extra = -1;
    EXPECT_EQ(l.getDefault(&extra), 2);
    EXPECT_EQ(extra, 0);
    l.clear();
    EXPECT_EQ(l.count(), 0);
    EXPECT_EQ(l.next(out), 0);
}

TEST_F(ListsTest, FindIsExactAndCaseSensitive)
{
    SipServerAccountList accounts;
    MemoryStore store;
    accounts.setCredentialStore(&store);
    // The empty domain is stored too, so searching for "" finds index 2 instead of -1.
    for (const char16_t* d : {u"Example.org", u"example.org", u""}) {
        _sipserveraccount_t a{};
        wideCopy(a.domain, d);
        accounts.add(a);
    }
    EXPECT_EQ(accounts.findByDomain(u"example.org"), 1);
    EXPECT_EQ(accounts.findByDomain(u"EXAMPLE.ORG"), -1);
    EXPECT_EQ(accounts.findByDomain(u"example"), -1);
    EXPECT_EQ(accounts.findByDomain(u""), 2);

    ContactList contacts;
    contacts.add(contact(u"Anna"));
    contacts.add(contact(u"anna"));
    EXPECT_EQ(contacts.findByName(u"anna"), 1);
    EXPECT_EQ(contacts.findByName(u"Ann"), -1);
}

TEST_F(ListsTest, SetFileLimits)
{
    ContactList list;
    EXPECT_EQ(list.setFile(u"contacts.txt"), 1);
    std::u16string name31(31, u'n'), name32(32, u'n');
    // Names of up to 31 units are accepted. A 32-unit name or null returns 0 and keeps the
    // previous name.
    EXPECT_EQ(list.setFile(name32.c_str()), 0);
    EXPECT_EQ(std::u16string(list.file()), u"contacts.txt");
    EXPECT_EQ(list.setFile(nullptr), 0);
    EXPECT_EQ(list.setFile(name31.c_str()), 1);
    EXPECT_EQ(std::u16string(list.file()), name31);
}

TEST_F(ListsTest, LoadingDamagedFiles)
{
    // Each record's first name unit sits at byte 64, so the three records are named 'a', 'b' and
    // 'c' and iteration can check their order.
    const size_t R = sizeof(_contact_t);
    std::string three(3 * R, '\0');
    for (int i = 0; i < 3; ++i)
        three[i * R + 64] = char('a' + i);
    struct Case {
        const char* what;
        std::string bytes;
        int result;
        int count;
        bool movedAside;
    } cases[] = {
        {"empty file", "", 1, 0, false},
        {"count says 5, three records", header(0, 100, 5) + three, 1, 3, false},
        {"count says 0, three records", header(0, 100, 0) + three, 1, 3, false},
        {"record part of 1000 bytes", header(0, 100, 0) + std::string(1000, 'x'), 0, 0, true},
        {"torn last record", header(0, 100, 3) + three.substr(0, 2 * R + 7), 0, 0, true},
        {"header cut short", header(0, 100, 0).substr(0, 10), 0, 0, true},
        {"wrong header size", [&] { std::string h = header(0, 100, 3); h[0] = 17; return h + three; }(), 0, 0, true},
        {"another capacity", header(0, 50, 3) + three, 0, 0, true},
        {"head outside", header(100, 100, 3) + three, 0, 0, true},
        {"negative head", header(-1, 100, 3) + three, 0, 0, true},
        {"wrapped but not full", header(2, 100, 3) + three, 0, 0, true},
        {"cursor outside", header(0, 100, 3, 99) + three, 1, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir::write("contacts.txt", c.bytes);
        ContactList list;
        list.setFile(u"contacts.txt");
        EXPECT_EQ(list.load(), c.result);
        EXPECT_EQ(list.count(), c.count);
        EXPECT_EQ(list.capacity(), 100);
        // An error message is present exactly when load fails.
        EXPECT_EQ(list.loadError().empty(), c.result == 1);
        EXPECT_EQ(std::filesystem::exists("contacts.txt.bad"), c.movedAside);
        _contact_t out{};
        int seen = 0;
        list.rewind();
        while (list.next(out))
            EXPECT_EQ(out.name[0], u'a' + seen++);
        EXPECT_EQ(seen, c.count);

        // The next save writes a good file and the damaged one is still there.
        list.add(contact(u"new"));
        ASSERT_EQ(list.save(), 1);
        ContactList reloaded;
        reloaded.setFile(u"contacts.txt");
        EXPECT_EQ(reloaded.load(), 1);
        EXPECT_EQ(reloaded.count(), c.count + 1);
        if (c.movedAside) {
            // The moved-aside file keeps the original bytes even after the new save.
            EXPECT_EQ(TempDir::read("contacts.txt.bad"), c.bytes);
            std::filesystem::remove("contacts.txt.bad");
        }
    }
}

TEST_F(ListsTest, SecondDamagedFileDoesNotReplaceTheFirstKeptOne)
{
    for (const char* content : {"first broken", "second broken"}) {
        TempDir::write("calllist.txt", content);
        CallList list;
        list.setFile(u"calllist.txt");
        EXPECT_EQ(list.load(), 0);
    }
    EXPECT_EQ(TempDir::read("calllist.txt.bad"), "first broken");
    // A second damaged file goes to ".bad-2", so the first one kept is never overwritten.
    EXPECT_EQ(TempDir::read("calllist.txt.bad-2"), "second broken");
}

TEST_F(ListsTest, RandomFilesNeverBreakTheList)
{
    // The fixed seed makes every run use the same files, so a failure can be repeated.
    std::mt19937 random(20261215);
    for (int round = 0; round < 300; ++round) {
        size_t size = random() % (32 + 22 * sizeof(_callentry_t));
        std::string bytes(size, '\0');
        for (char& b : bytes)
            b = char(random());
        if (size >= 32 && round % 2) {  // half of them with a plausible header
            // Head, count and cursor are drawn from ranges that reach past the capacity of 20, so
            // invalid headers are tested along with valid ones.
            bytes.replace(0, 32, header(int32_t(random() % 22), 20, int32_t(random() % 25), int32_t(random() % 25)));
        }
        TempDir::write("calllist.txt", bytes);
        CallList list;
        list.setFile(u"calllist.txt");
        list.load();
        ASSERT_GE(list.count(), 0);
        ASSERT_LE(list.count(), 20);
        // Whatever was loaded, the list must keep its rules: head from 0 to 19, a nonzero head
        // only when the list is full, and iteration ending within 20 steps.
        ASSERT_GE(list.header().head, 0);
        ASSERT_LT(list.header().head, 20);
        ASSERT_TRUE(list.header().head == 0 || list.count() == 20);
        _callentry_t e{};
        for (int n = 0; list.next(e); ++n)
            ASSERT_LT(n, 20);
        ASSERT_EQ(list.add(call(u"x", 1)), 1);
        ASSERT_EQ(list.save(), 1);
        // Emptying the folder, ".bad" files included, gives each round a fresh start.
        for (auto& entry : std::filesystem::directory_iterator("."))
            std::filesystem::remove(entry.path());
    }
}

TEST_F(ListsTest, FilesThatCannotBeOpenedLeaveTheListAlone)
{
    ContactList list;
    list.add(contact(u"kept"));
    ASSERT_EQ(list.setFile(u"no-such-folder/contacts.txt"), 1);
    // The failed load leaves the record already in memory in place, and the save into the missing
    // folder returns 0.
    EXPECT_EQ(list.load(), 0);
    EXPECT_FALSE(list.loadError().empty());
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.save(), 0);  // a failed write is reported, not passed off as saved
}

TEST_F(ListsTest, MissingFileLoadsEmptyAndIsCreated)
{
    CallList list;
    list.setFile(u"calllist.txt");
    // A missing file counts as an empty list, and loading creates it.
    EXPECT_EQ(list.load(), 1);
    EXPECT_EQ(list.count(), 0);
    EXPECT_TRUE(std::filesystem::exists("calllist.txt"));
}

TEST_F(ListsTest, SaveReplacesTheFileWhole)
{
    ContactList list;
    list.setFile(u"contacts.txt");
    for (int i = 0; i < 5; ++i)
        list.add(contact(u"someone"));
    list.save();
    list.clear();
    list.add(contact(u"one"));
    list.save();
    // A shorter list must give a shorter file, 32 bytes plus one record, so save rewrites the file
    // instead of patching it in place.
    EXPECT_EQ(std::filesystem::file_size("contacts.txt"), 32 + sizeof(_contact_t));
    // No temporary files are left beside it.
    int files = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("."))
        ++files;
    EXPECT_EQ(files, 1);
}

}  // namespace
