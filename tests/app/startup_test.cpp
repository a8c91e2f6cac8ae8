// The phone's start-up pieces: its command line, its folders and lock, config.xml, the provider
// setting, the update-check switch and the choice of the account the engine starts with.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/AppOptions.h"
#include "app/AppPaths.h"
#include "app/AppState.h"
#include "app/zavolyApp.h"
#include "core/oxText.h"

namespace fs = std::filesystem;

namespace {

// Tests the phone's start-up steps one by one. Most tests call the app functions directly; one
// starts the real program through a shell to check its output and exit code. Folder and provider
// tests change process-wide state (environment variables, the provider endpoint, the global
// currentAccount), and each of them restores or clears that state itself so later tests start
// clean. The start-account cases first save a seeded account list, then run chooseStartAccount on
// a freshly loaded copy, and finally load the file a third time to count what was written.
class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array rather
        // than a string literal.
        char name[] = "/tmp/zavoly-app-XXXXXX";
        path_ = mkdtemp(name);
    }
    // remove_all deletes the whole tree, including anything a test created inside the folder.
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// popen runs the command through the shell and reads only its standard output, so stderr is
// captured only when the command redirects it; fgets appends line by line, and a line longer than
// 512 bytes simply arrives in several pieces.
std::string shell(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

std::string readFile(const fs::path& file)
{
    // A missing file leaves the stream failed, so the result is an empty string rather than an
    // error.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

unsigned modeOf(const fs::path& path)
{
    // If stat fails, st stays zeroed and the mode reads 0, so a 0700 expectation also proves that
    // the path exists.
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

// --- command line ---------------------------------------------------------------------------------

struct OptionCase {
    std::vector<const char*> args;
    bool ok;
    std::string profile, provider, sipLog;
    bool removeKey;
    // A part of the error text, matched as a substring, because the full message is not fixed
    // here.
    std::string errorPart;
};

TEST(AppOptionsTest, ParsesTheCommandLine)
{
    const OptionCase cases[] = {
        {{}, true, "", "", "", false, ""},
        {{"--profile", "/p", "--provider", "h:1", "--sip-log", "/l"}, true, "/p", "h:1", "/l", false, ""},
        {{"--profile=/p", "--provider=h:2"}, true, "/p", "h:2", "", false, ""},
        {{"/remkey"}, true, "", "", "", true, ""},
        {{"x/remkeyx"}, true, "", "", "", true, ""},
        {{"--bogus"}, false, "", "", "", false, "unknown option '--bogus'"},
        {{"stray"}, false, "", "", "", false, "unknown option 'stray'"},
        {{"--profile"}, false, "", "", "", false, "needs a value"},
        {{"--provider="}, false, "", "", "", false, "needs a value"},
    };
    for (const auto& c : cases) {
        // argv starts with a program name, as main would receive it, so the listed arguments begin
        // at index 1.
        std::vector<char*> argv{const_cast<char*>("zavoly")};
        for (const char* a : c.args)
            argv.push_back(const_cast<char*>(a));
        AppOptions options;
        std::string error;
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_EQ(parseAppOptions(static_cast<int>(argv.size()), argv.data(), options, error), c.ok);
        if (!c.ok) {
            EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
            // The parser's error must stay on one line, like the single stderr line the program
            // test below expects.
            EXPECT_EQ(error.find('\n'), std::string::npos);
            continue;
        }
        EXPECT_EQ(options.profile, c.profile);
        EXPECT_EQ(utf8FromWide(options.providerOption), c.provider);
        EXPECT_EQ(options.sipLog, c.sipLog);
        EXPECT_EQ(options.removeKey, c.removeKey);
    }
}

TEST(AppProgramTest, UnknownOptionIsOneLineOnStderrAndExitTwo)
{
    std::string program = ZAVOLY_PROGRAM;
    // The redirection order matters: 2>&1 points stderr at the pipe before >/dev/null discards
    // stdout, so only stderr is captured, and echo then appends the exit status, 2 here.
    std::string out = shell("'" + program + "' --frobnicate 2>&1 >/dev/null; echo \"rc=$?\"");
    EXPECT_EQ(out, "zavoly: unknown option '--frobnicate' (see zavoly --help)\nrc=2\n");
    out = shell("'" + program + "' --version 2>/dev/null; echo \"rc=$?\"");
    EXPECT_EQ(out, "ZAVOLY 1.2.1.3\nrc=0\n");
    // With every display variable removed, the program cannot open a window; it must say so and
    // exit with 1.
    out = shell("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + program + "' 2>&1; echo \"rc=$?\"");
    EXPECT_NE(out.find("no display"), std::string::npos) << out;
    EXPECT_NE(out.find("rc=1"), std::string::npos) << out;
}

// --- folders, lock, config.xml --------------------------------------------------------------------

class EnvironmentGuard {
public:
    // Records for each name whether it was set at all, so an unset variable is later removed again
    // rather than restored as empty.
    explicit EnvironmentGuard(std::vector<std::string> names) : names_(std::move(names))
    {
        for (const auto& n : names_) {
            const char* v = std::getenv(n.c_str());
            saved_.emplace_back(v != nullptr, v ? v : "");
        }
    }
    // Restores every variable on scope exit, so the setenv calls of a test never reach the tests
    // after it.
    ~EnvironmentGuard()
    {
        for (size_t i = 0; i < names_.size(); ++i) {
            if (saved_[i].first)
                setenv(names_[i].c_str(), saved_[i].second.c_str(), 1);
            else
                unsetenv(names_[i].c_str());
        }
    }

private:
    std::vector<std::string> names_;
    std::vector<std::pair<bool, std::string>> saved_;
};

TEST(AppPathsTest, DesktopFoldersAndProfileFolder)
{
    TempFolder temp;
    EnvironmentGuard guard({"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"});
    setenv("XDG_CONFIG_HOME", (temp.path() / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (temp.path() / "data").c_str(), 1);
    fs::create_directories(temp.path() / "run");
    setenv("XDG_RUNTIME_DIR", (temp.path() / "run").c_str(), 1);

    AppPaths paths;
    std::string error;
    // Only the runtime folder was created beforehand; the config and data folders must be created
    // by resolveAppPaths with mode 0700, which modeOf checks.
    ASSERT_TRUE(resolveAppPaths("", paths, error)) << error;
    EXPECT_EQ(paths.configFolder, (temp.path() / "config/zavoly").string());
    EXPECT_EQ(paths.dataFolder, (temp.path() / "data/zavoly").string());
    EXPECT_EQ(paths.lockFile, (temp.path() / "run/zavoly.lock").string());
    EXPECT_EQ(modeOf(paths.configFolder), 0700u);
    EXPECT_EQ(modeOf(paths.dataFolder), 0700u);

    // Without a runtime folder the lock lives with the data.
    unsetenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(resolveAppPaths("", paths, error));
    EXPECT_EQ(paths.lockFile, (temp.path() / "data/zavoly/zavoly.lock").string());

    // A profile keeps everything in its folder.
    ASSERT_TRUE(resolveAppPaths((temp.path() / "profile/").string(), paths, error));
    const std::string profile = (temp.path() / "profile").string();
    EXPECT_EQ(paths.configFolder, profile);
    EXPECT_EQ(paths.dataFolder, profile);
    EXPECT_EQ(paths.lockFile, profile + "/zavoly.lock");
    EXPECT_EQ(paths.credentialFile, profile + "/credentials");
    EXPECT_EQ(modeOf(profile), 0700u);

    // A file where the folder should be is a clear error.
    std::ofstream(temp.path() / "blocked") << "x";
    EXPECT_FALSE(resolveAppPaths((temp.path() / "blocked").string(), paths, error));
    EXPECT_NE(error.find("blocked"), std::string::npos);
}

TEST(AppPathsTest, OneHolderOfTheInstanceLock)
{
    TempFolder temp;
    const std::string file = (temp.path() / "zavoly.lock").string();
    // Both locks name the same file: the second cannot take it while the first holds it, and can
    // once it is released.
    InstanceLock first, second;
    EXPECT_TRUE(first.acquire(file));
    EXPECT_FALSE(second.acquire(file));
    first.release();
    EXPECT_TRUE(second.acquire(file));
    // A lock file in a folder that does not exist fails to acquire.
    EXPECT_FALSE(InstanceLock().acquire((temp.path() / "missing/zavoly.lock").string()));
}

TEST(AppPathsTest, ConfigFileIsCreatedKeptOrReplacedWhenDamaged)
{
    TempFolder temp;
    const fs::path file = temp.path() / "config.xml";
    // An absent file is created with defaults, update checks on; a file that parses is kept as it
    // is.
    EXPECT_EQ(prepareConfigFile(file.string()), "");
    EXPECT_NE(readFile(file).find("<checkforupdates>1</checkforupdates>"), std::string::npos);

    std::ofstream(file) << "<zavoly><application><theme>Black</theme></application></zavoly>";
    EXPECT_EQ(prepareConfigFile(file.string()), "");
    EXPECT_NE(readFile(file).find("Black"), std::string::npos);

    // A truncated document produces a note containing "damaged", a .bad copy with the exact bytes,
    // and a fresh default file with the Default theme.
    std::ofstream(file) << "<zavoly><application><theme>Bl";
    std::string note = prepareConfigFile(file.string());
    EXPECT_NE(note.find("damaged"), std::string::npos);
    EXPECT_EQ(readFile(temp.path() / "config.xml.bad"), "<zavoly><application><theme>Bl");
    EXPECT_NE(readFile(file).find("<theme>Default</theme>"), std::string::npos);
}

// --- provider setting and update switch -------------------------------------------------------------

TEST(AppSettingsTest, ProviderSettingNeedsHostAndPort)
{
    const struct {
        const char16_t* text;
        bool ok;
        const char16_t* host;
        uint16_t port;
    } cases[] = {
        {u"127.0.0.1:8080", true, u"127.0.0.1", 8080},
        {u"provider.example:80", true, u"provider.example", 80},
        {u"h:65535", true, u"h", 65535},
        {u"h:65536", false, nullptr, 0},
        {u"h:0", false, nullptr, 0},
        {u"h:", false, nullptr, 0},
        {u":80", false, nullptr, 0},
        {u"h", false, nullptr, 0},
        {u"h:8x", false, nullptr, 0},
        {u"a/b:80", false, nullptr, 0},
        {u"", false, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(utf8FromWide(c.text));
        // Each case starts from the endpoint before:1, so a rejected text must leave that endpoint
        // untouched; for example h:65536, h:0 and a/b:80 all keep it.
        setProviderEndpoint({u"before", 1});
        EXPECT_EQ(applyProviderSetting(c.text), c.ok);
        ProviderEndpoint now = providerEndpoint();
        EXPECT_EQ(now.host, c.ok ? std::u16string(c.host) : u"before");
        EXPECT_EQ(now.port, c.ok ? c.port : 1);
    }
    // The endpoint is process-wide, so the default is put back for later tests.
    resetProviderEndpoint();
}

TEST(AppSettingsTest, UpdateCheckSwitch)
{
    const struct {
        const char16_t* value;
        bool on;
    } cases[] = {{nullptr, true}, {u"", true}, {u"1", true}, {u"12abc", true}, {u"0", false},
                 {u"no", false},  {u"yes", false}, {u"00", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? utf8FromWide(c.value) : "(missing)");
        EXPECT_EQ(updateCheckEnabled(c.value), c.on);
    }
}

// --- the account the engine starts with -----------------------------------------------------------

_sipserveraccount_t account(const char16_t* user, const char16_t* domain, const char16_t* password, bool provider)
{
    _sipserveraccount_t a{};
    wideCopy(a.username, user);
    wideCopy(a.domain, domain);
    wideCopy(a.password, password);
    // The registration server is always the domain; provider marks the account as provisioned.
    wideCopy(a.registration_server, domain);
    a.provisioned = provider ? 1 : 0;
    return a;
}

// Empty saves a list with no entries; Full saves four hand entries, a list that cannot take
// another; HoldsDomain already has a provisioned entry for provider.example.
enum class ListKind { Empty, Full, HoldsDomain };

struct StartCase {
    const char* name;
    bool provisioned;       // provisioning succeeded
    ListKind list;
    bool providerPassword;  // the provisioned account carries a password
    const char16_t* startsWith;  // user name of the account the engine starts with ("" none)
    // What needsLogin must say for the chosen account.
    bool login;
    int savedCount;         // entries in the file afterwards
};

class StartAccountTest : public ::testing::TestWithParam<StartCase> {
protected:
    void SetUp() override
    {
        here = fs::current_path();
        fs::current_path(temp.path());
    }
    void TearDown() override
    {
        fs::current_path(here);
        // currentAccount is global; zeroing it keeps one case's account out of the next.
        std::memset(&currentAccount, 0, sizeof currentAccount);
    }
    TempFolder temp;
    fs::path here;
    // Members are initialised in declaration order, so temp exists before its path names the
    // credential file.
    ProtectedFileStore credentials{(temp.path() / "credentials").string()};
};

TEST_P(StartAccountTest, ChoosesTheAccountAndWhetherLoginOpens)
{
    const StartCase& c = GetParam();
    {
        SipServerAccountList seed;
        seed.setCredentialStore(&credentials);
        seed.setFile(kAccountListFile);
        if (c.list == ListKind::Full) {
            for (const char16_t* d : {u"a.example", u"b.example", u"c.example", u"d.example"})
                seed.add(account(u"hand", d, u"", false));
            // The default is index 2, c.example, whose entry has an empty password; in
            // ProvisionedFullList it is chosen over 1001, login is needed, and the file still
            // holds four entries.
            seed.setDefault(2);
        } else if (c.list == ListKind::HoldsDomain) {
            seed.add(account(u"other", u"other.example", u"secret", false));
            seed.add(account(u"old", u"provider.example", u"", true));
            seed.setDefault(1);
        }
        ASSERT_EQ(seed.save(), 1);
    }
    // In the failed cases there is no provisioned account at all, so the choice rests on the list
    // alone.
    std::memset(&currentAccount, 0, sizeof currentAccount);
    if (c.provisioned)
        currentAccount = account(u"1001", u"provider.example", c.providerPassword ? u"pw" : u"", true);

    SipServerAccountList accounts;
    accounts.setCredentialStore(&credentials);
    accounts.setFile(kAccountListFile);
    ASSERT_EQ(accounts.load(), 1);
    // The first argument is 0 for a successful provisioning and 12029 for the failed cases.
    chooseStartAccount(c.provisioned ? 0 : 12029, accounts);

    EXPECT_EQ(std::u16string(wideView(currentAccount.username)), std::u16string(c.startsWith));
    EXPECT_EQ(needsLogin(currentAccount), c.login);
    // A fresh list loaded from the file shows what chooseStartAccount actually wrote, not what the
    // list in memory holds.
    SipServerAccountList saved;
    saved.setCredentialStore(&credentials);
    saved.setFile(kAccountListFile);
    ASSERT_EQ(saved.load(), 1);
    EXPECT_EQ(saved.count(), c.savedCount);
}

// Each instance is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartAccountTest,
    ::testing::Values(
        // A provisioned account goes into an empty list as its default and starts without login.
        StartCase{"ProvisionedEmptyList", true, ListKind::Empty, true, u"1001", false, 1},
        StartCase{"ProvisionedEmptyListNoPassword", true, ListKind::Empty, false, u"1001", false, 1},
        // A full list cannot take it; its default entry (without password) wins and asks for login.
        StartCase{"ProvisionedFullList", true, ListKind::Full, true, u"hand", true, 4},
        // The list's entry of the domain is not updated, and it is the default: the fresh answer stays.
        StartCase{"ProvisionedListHoldsDomain", true, ListKind::HoldsDomain, true, u"1001", false, 2},
        StartCase{"ProvisionedListHoldsDomainNoPassword", true, ListKind::HoldsDomain, false, u"1001", false, 2},
        // Without the provider the list's default entry is the account; nothing is written.
        StartCase{"FailedEmptyList", false, ListKind::Empty, true, u"", true, 0},
        StartCase{"FailedFullList", false, ListKind::Full, true, u"hand", true, 4},
        StartCase{"FailedListHoldsDomain", false, ListKind::HoldsDomain, true, u"old", false, 2}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(ProvisioningTest, UnreachableProviderFailsWithoutTouchingTheAccount)
{
    TempFolder temp;
    EnvironmentGuard guard({"XDG_DATA_HOME"});
    // The data folder is pointed into the temporary folder while provisioning runs.
    setenv("XDG_DATA_HOME", temp.path().c_str(), 1);
    // Loopback port 1 gives an endpoint that passes the host:port check but has no server behind
    // it.
    ASSERT_TRUE(applyProviderSetting(u"127.0.0.1:1"));
    currentAccount = account(u"kept", u"kept.example", u"pw", false);
    EXPECT_NE(provisionAccount(), 0);
    EXPECT_EQ(std::u16string(wideView(currentAccount.username)), u"kept");
    // The endpoint and the global account are reset, because both outlive the test.
    resetProviderEndpoint();
    std::memset(&currentAccount, 0, sizeof currentAccount);
}

}  // namespace
