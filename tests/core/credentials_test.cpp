#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ChildProcess.h"
#include "TempDir.h"
#include "core/lists.h"

namespace {

namespace fs = std::filesystem;

mode_t modeOf(const fs::path& p)
{
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// The password must not be in any file below `folder` but `allowed`, in any encoding we write.
void expectNowhereBut(const fs::path& folder, const std::u16string& password, const fs::path& allowed = {})
{
    std::string utf16(reinterpret_cast<const char*>(password.data()), password.size() * 2);
    std::string utf8 = utf8FromWide(password);
    for (auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file() || (!allowed.empty() && fs::equivalent(entry.path(), allowed)))
            continue;
        std::string bytes = TempDir::read(entry.path());
        EXPECT_EQ(bytes.find(utf16), std::string::npos) << entry.path();
        EXPECT_EQ(bytes.find(utf8), std::string::npos) << entry.path();
    }
}

_sipserveraccount_t account(const std::u16string& user, const std::u16string& domain, const std::u16string& password)
{
    _sipserveraccount_t a{};
    wideCopy(a.username, user);
    wideCopy(a.domain, domain);
    wideCopy(a.password, password);
    return a;
}

// Round trips and removal through any store.
void exerciseStore(CredentialStore& store)
{
    struct Case {
        std::u16string domain, user, password;
    } cases[] = {
        {u"sip.example.org", u"alice", u"s3cret"},
        {u"sip.example.org", u"bob", u"tab\there%20\nnew line"},
        {u"other.example", u"alice", u"p\u00e4ss \u20ac \U0001F511"},
        {u"", u"", u"empty key"},
    };
    for (const Case& c : cases)
        ASSERT_TRUE(store.store(c.domain, c.user, c.password));
    for (const Case& c : cases) {
        std::u16string found;
        ASSERT_TRUE(store.lookup(c.domain, c.user, found));
        EXPECT_EQ(found, c.password);
    }
    std::u16string found;
    EXPECT_FALSE(store.lookup(u"sip.example.org", u"carol", found));
    EXPECT_FALSE(store.lookup(u"SIP.example.org", u"alice", found));  // exact keys

    ASSERT_TRUE(store.store(u"sip.example.org", u"alice", u"changed"));
    ASSERT_TRUE(store.lookup(u"sip.example.org", u"alice", found));
    EXPECT_EQ(found, u"changed");
    ASSERT_TRUE(store.store(u"sip.example.org", u"alice", u""));  // empty removes
    EXPECT_FALSE(store.lookup(u"sip.example.org", u"alice", found));
    ASSERT_TRUE(store.remove(u"sip.example.org", u"bob"));
    EXPECT_FALSE(store.lookup(u"sip.example.org", u"bob", found));
    EXPECT_TRUE(store.remove(u"never", u"stored"));
}

// The account list against a store: the file never holds the password, loading brings it back.
void exerciseAccountList(CredentialStore& store, const fs::path& home)
{
    const std::u16string password = u"Pa55-word\u00e9";
    {
        SipServerAccountList list;
        list.setCredentialStore(&store);
        list.setFile(u"sipservers.txt");
        list.add(account(u"alice", u"sip.example.org", password));
        list.add(account(u"bob", u"sip.example.org", u""));
        ASSERT_EQ(list.save(), 1);
    }
    expectNowhereBut(fs::current_path(), password);
    expectNowhereBut(home, password, ProtectedFileStore::defaultPath());

    SipServerAccountList list;
    list.setCredentialStore(&store);
    list.setFile(u"sipservers.txt");
    ASSERT_EQ(list.load(), 1);
    EXPECT_EQ(std::u16string(list.item(0)->password), password);
    EXPECT_EQ(std::u16string(list.item(1)->password), u"");

    // Clearing the password removes it from the store.
    wideCopy(list.item(0)->password, u"");
    ASSERT_EQ(list.save(), 1);
    std::u16string found;
    EXPECT_FALSE(store.lookup(u"sip.example.org", u"alice", found));
}

// Each test gets a private HOME and XDG folders, and no session bus unless it starts one.
struct CredentialsTest : ::testing::Test {
    TempDir dir;
    fs::path home = dir.path() / "home";
    void SetUp() override
    {
        fs::create_directories(home);
        setenv("HOME", home.c_str(), 1);
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        fs::create_directory("work");
        fs::current_path("work");
    }
};

TEST_F(CredentialsTest, ProtectedFileIsPrivateAndRoundTrips)
{
    ASSERT_EQ(SecretServiceStore::open(), nullptr);  // no bus here
    auto session = UserCredentialStore::forSession();
    EXPECT_FALSE(session->usesSecretService());

    fs::path file = ProtectedFileStore::defaultPath();
    EXPECT_EQ(file, home / ".local/share/zavoly/credentials");
    ProtectedFileStore store;
    exerciseStore(store);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);

    setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
    EXPECT_EQ(ProtectedFileStore::defaultPath(), (dir.path() / "data/zavoly/credentials").string());
}

TEST_F(CredentialsTest, ProtectedFileKeepsLinesItCannotRead)
{
    ProtectedFileStore store(dir.path().string() + "/private/credentials");
    ASSERT_TRUE(store.store(u"d", u"u", u"p"));
    TempDir::write(store.path(), TempDir::read(store.path()) + "garbage line without tabs\nd2\tu2\tbad%zzescape\n");
    std::u16string found;
    EXPECT_FALSE(store.lookup(u"d2", u"u2", found));  // a broken escape is not a password
    ASSERT_TRUE(store.store(u"d3", u"u3", u"p3"));
    EXPECT_NE(TempDir::read(store.path()).find("garbage line without tabs"), std::string::npos);
    ASSERT_TRUE(store.lookup(u"d", u"u", found));
    EXPECT_EQ(found, u"p");
    // A folder left open to others is closed again.
    chmod((dir.path() / "private").c_str(), 0755);
    ASSERT_TRUE(store.store(u"d", u"u", u"p2"));
    EXPECT_EQ(modeOf(dir.path() / "private"), 0700u);
}

// Runs `body` in a child process as another user (when we may change users) and returns its exit
// status; -1 when the test cannot run here.
int asUser(uid_t uid, const std::function<int()>& body)
{
    if (geteuid() != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0)
        _exit(setgid(uid) == 0 && setuid(uid) == 0 ? body() : 100);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

// A credential file that exists but cannot be read whole is never replaced: the store and the
// account list's save fail, and every password it holds is still there.
TEST_F(CredentialsTest, UnreadableFileIsNeverReplaced)
{
    const fs::path folder = dir.path() / "private";
    const fs::path file = folder / "credentials";
    const fs::path elsewhere = dir.path() / "elsewhere";
    enum Kind { Symlink, Folder, Refused };
    struct Case {
        const char* what;
        Kind kind;
    } cases[] = {{"a symlink", Symlink}, {"a folder", Folder}, {"a file the user may not read", Refused}};
    for (const Case& c : cases) {
        fs::remove_all(folder);
        fs::remove_all(elsewhere);
        ASSERT_TRUE(ProtectedFileStore(file.string()).store(u"sip.example.org", u"alice", u"kept-pw"));
        const std::string before = TempDir::read(file);
        if (c.kind == Symlink) {
            fs::rename(file, elsewhere);
            fs::create_symlink(elsewhere, file);
        } else if (c.kind == Folder) {
            fs::remove(file);
            fs::create_directory(file);
        } else {
            chmod(file.c_str(), 0);
            chown(folder.c_str(), 65534, 65534);
            chmod(dir.path().c_str(), 0711);
        }
        // 0 when every change was refused; else 1 store, 2 remove, 4 the list's save succeeded.
        auto attempt = [&]() -> int {
            ProtectedFileStore store(file.string());
            SipServerAccountList list;
            list.setCredentialStore(&store);
            list.setFile(u"sipservers.txt");
            list.add(account(u"bob", u"sip.example.org", u"new-pw"));
            return (store.store(u"sip.example.org", u"carol", u"other-pw") ? 1 : 0) +
                   (store.remove(u"sip.example.org", u"alice") ? 2 : 0) + (list.save() != 0 ? 4 : 0);
        };
        // Root reads any file: the refused read needs another user, when we may become one.
        int status = c.kind == Refused ? asUser(65534, attempt) : attempt();
        if (status == -1)
            status = attempt();
        EXPECT_EQ(status, 0) << c.what;
        if (c.kind == Symlink) {
            EXPECT_TRUE(fs::is_symlink(file));
            EXPECT_EQ(TempDir::read(elsewhere), before);
        } else if (c.kind == Folder) {
            EXPECT_TRUE(fs::is_directory(file));
        } else {
            EXPECT_EQ(TempDir::read(file), before);
        }
    }
}

// Without a home folder the passwords have no place: nothing goes to a shared folder instead.
TEST_F(CredentialsTest, NoHomeFolderKeepsNothing)
{
    unsetenv("HOME");
    int status = asUser(54321, [] {
        if (!ProtectedFileStore::defaultPath().empty())
            return 1;  // a user without home folder got one
        ProtectedFileStore store;
        return store.store(u"d", u"u", u"p") ? 2 : 0;
    });
    if (status == -1)
        GTEST_SKIP() << "needs a user without a home folder";
    EXPECT_EQ(status, 0) << "1: a default path, 2: a password kept";
}

// The data folder is private to the user, also when an older version made it looser.
TEST_F(CredentialsTest, DataFolderIsTightened)
{
    const fs::path data = home / ".local/share/zavoly";
    fs::create_directories(data);
    chmod(data.c_str(), 0755);
    ProtectedFileStore store;
    ASSERT_TRUE(store.store(u"d", u"u", u"p"));
    EXPECT_EQ(modeOf(data), 0700u);
    EXPECT_EQ(modeOf(ProtectedFileStore::defaultPath()), 0600u);
}

TEST_F(CredentialsTest, AccountListWithoutSessionBusUsesTheProtectedFile)
{
    auto session = UserCredentialStore::forSession();
    ASSERT_FALSE(session->usesSecretService());
    exerciseAccountList(*session, home);
}

TEST_F(CredentialsTest, PlainPasswordsOfAnOlderFileMoveToTheStore)
{
    ProtectedFileStore store;
    {
        // A file written with the password in the record.
        SipServerAccountList old;
        old.setFile(u"sipservers.txt");
        old.add(account(u"carol", u"legacy.example", u"plain-pw"));
        std::string bytes(32 + sizeof(_sipserveraccount_t), '\0');
        std::memcpy(bytes.data(), &old.header(), 32);
        std::memcpy(bytes.data() + 32, old.item(0), sizeof(_sipserveraccount_t));
        TempDir::write("sipservers.txt", bytes);
    }
    SipServerAccountList list;
    list.setCredentialStore(&store);
    list.setFile(u"sipservers.txt");
    ASSERT_EQ(list.load(), 1);
    EXPECT_EQ(std::u16string(list.item(0)->password), u"plain-pw");
    ASSERT_EQ(list.save(), 1);
    expectNowhereBut(fs::current_path(), u"plain-pw");

    SipServerAccountList again;
    again.setCredentialStore(&store);
    again.setFile(u"sipservers.txt");
    ASSERT_EQ(again.load(), 1);
    EXPECT_EQ(std::u16string(again.item(0)->password), u"plain-pw");  // still logs in
}

TEST_F(CredentialsTest, UnwritableStoreIsReportedAndStillKeepsThePasswordOutOfTheFile)
{
    TempDir::write("not-a-folder", "x");
    ProtectedFileStore broken((fs::current_path() / "not-a-folder/credentials").string());
    SipServerAccountList list;
    list.setCredentialStore(&broken);
    list.setFile(u"sipservers.txt");
    list.add(account(u"dave", u"example.net", u"unsaved-pw"));
    EXPECT_EQ(list.save(), 0);
    expectNowhereBut(fs::current_path(), u"unsaved-pw");
    EXPECT_EQ(std::u16string(list.item(0)->password), u"unsaved-pw");  // this session still has it
}

// A real Secret Service: gnome-keyring on a private session bus, unlocked with a test password.
// One per test process: the bus connection, once made, is kept by the process for its lifetime.
struct SecretServiceTest : CredentialsTest {
    static inline std::string folder, address;
    static inline std::unique_ptr<ChildProcess> bus, keyring;

    static void SetUpTestSuite()
    {
        std::string pattern = (fs::temp_directory_path() / "zavoly-keyring-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        fs::create_directories(folder + "/runtime");
        fs::permissions(folder + "/runtime", fs::perms::owner_all);
        std::map<std::string, std::string> environment = {
            {"HOME", folder},
            {"XDG_RUNTIME_DIR", folder + "/runtime"},
            {"XDG_DATA_HOME", folder + "/data"},
        };

        // A session bus that starts no services by itself: only our unlocked keyring may own the name.
        TempDir::write(folder + "/bus.conf", R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=)" + folder + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
        ChildProcess::Options busOptions;
        busOptions.environment = environment;
        busOptions.captureOutput = true;
        bus = std::make_unique<ChildProcess>(
            std::vector<std::string>{"dbus-daemon", "--config-file=" + folder + "/bus.conf", "--nofork", "--nopidfile",
                                     "--print-address=1"},
            busOptions);
        if (!bus->readLine(address))
            return;

        ChildProcess::Options keyringOptions;
        keyringOptions.environment = environment;
        keyringOptions.environment["DBUS_SESSION_BUS_ADDRESS"] = address;
        keyringOptions.input = "test-keyring-password";
        keyring = std::make_unique<ChildProcess>(
            std::vector<std::string>{"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, keyringOptions);
    }
    static void TearDownTestSuite()
    {
        keyring.reset();
        bus.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    void SetUp() override
    {
        CredentialsTest::SetUp();
        ASSERT_FALSE(address.empty()) << "dbus-daemon did not start";
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        // Ready once the unlocked login keyring takes an item.
        ASSERT_TRUE(waitUntil([] {
            auto store = SecretServiceStore::open();
            return store && store->store(u"probe", u"probe", u"ready") && store->remove(u"probe", u"probe");
        })) << "no unlocked Secret Service on the bus";
    }
};

TEST_F(SecretServiceTest, RoundTripsInTheKeyring)
{
    auto store = SecretServiceStore::open();
    ASSERT_NE(store, nullptr);
    exerciseStore(*store);
}

TEST_F(SecretServiceTest, AccountListUsesTheKeyringAndWritesNoPasswordFile)
{
    auto session = UserCredentialStore::forSession();
    ASSERT_TRUE(session->usesSecretService());
    exerciseAccountList(*session, home);
    EXPECT_FALSE(fs::exists(ProtectedFileStore::defaultPath()));

    // A password kept in the file from a session without keyring moves into the keyring.
    ProtectedFileStore file;
    ASSERT_TRUE(file.store(u"sip.example.org", u"erin", u"from-file"));
    std::u16string found;
    ASSERT_TRUE(session->lookup(u"sip.example.org", u"erin", found));
    EXPECT_EQ(found, u"from-file");
    ASSERT_TRUE(session->store(u"sip.example.org", u"erin", u"from-file"));
    EXPECT_FALSE(file.lookup(u"sip.example.org", u"erin", found));
}

}  // namespace
