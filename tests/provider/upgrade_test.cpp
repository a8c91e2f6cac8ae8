// Upgrade kits: the private folder, the bounded download from the reference server, the signature
// check against a publisher made for the test, and the hand-off to an installer command.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

#include "KitFixture.h"

namespace fs = std::filesystem;

namespace {

// Adds to the shared kit fixture a way to see which files the kit folder holds, so each test can
// check that a run leaves no temporary or partial file behind.
class UpgradeKitTest : public KitFixture {
protected:
    std::vector<std::string> folderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(paths_.folder))
            names.push_back(entry.path().filename().string());
        // Directory iteration order is unspecified, so the names are sorted to let tests compare
        // against a fixed vector.
        std::sort(names.begin(), names.end());
        return names;
    }

};

}  // namespace

TEST_F(UpgradeKitTest, KitFolderIsPrivateAndRefusesWhatIsNotOurs)
{
    struct stat info {};
    ASSERT_EQ(::lstat(paths_.folder.c_str(), &info), 0);
    // Masking with 0777 drops the file-type bits of st_mode, leaving only the permission bits to
    // compare against owner-only 0700.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(fs::path(paths_.kit).parent_path(), fs::path(paths_.folder));

    ::chmod(paths_.folder.c_str(), 0755);
    UpgradeKitPaths again;
    ASSERT_EQ(upgradeKitPaths(again), 0);
    ASSERT_EQ(::lstat(paths_.folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "a folder others may enter is tightened";

    // The real folder is replaced by a symlink to a directory the test owns, and upgradeKitPaths
    // must answer 5 instead of following the link.
    fs::remove_all(paths_.folder);
    fs::create_directory(temp_.path() / "elsewhere");
    fs::create_directory_symlink(temp_.path() / "elsewhere", paths_.folder);
    EXPECT_EQ(upgradeKitPaths(again), 5) << "a symlink planted in the folder's place";

    // With XDG_RUNTIME_DIR unset, the folder is expected under XDG_CACHE_HOME, as the upgrade
    // subfolder of the program's cache directory.
    unsetenv("XDG_RUNTIME_DIR");
    setenv("XDG_CACHE_HOME", (temp_.path() / "cache").c_str(), 1);
    fs::create_directory(temp_.path() / "cache");
    ASSERT_EQ(upgradeKitPaths(again), 0);
    EXPECT_EQ(again.folder, (temp_.path() / "cache/zavoly/upgrade").string());
    // The environment is process-wide, so the cache override is removed before any other test runs
    // in the same process.
    unsetenv("XDG_CACHE_HOME");
}

TEST_F(UpgradeKitTest, DownloadsWholeKitWithProgressAndLeavesNoTemporaryFile)
{
    // A 300000-byte package is large enough that the body arrives in several reads, which
    // exercises the progress sums below.
    std::string kit = thePublisher().sign(fakePackage(300000));
    serveKit(kit);
    uint64_t announced = 0, written = 0;
    int reports = 0;
    // The callback records the total the download announces, adds up each piece and counts the
    // calls; returning 0 lets the download go on, while a nonzero return (see the stop test) ends
    // it.
    auto progress = [&](uint64_t total, uint64_t piece) {
        announced = total;
        written += piece;
        ++reports;
        return 0;
    };
    ASSERT_EQ(downloadUpgradeKit(paths_.kit, u"/download/zavoly.kit", progress), 0);
    EXPECT_EQ(TempDir::read(paths_.kit), kit);
    // The announced total equals the kit's length, and the pieces add up to the same length, so no
    // byte is reported twice or skipped.
    EXPECT_EQ(announced, kit.size());
    EXPECT_EQ(written, kit.size());
    EXPECT_GE(reports, 1);
    // Only the final kit file remains, so the download writes its data somewhere else first and
    // leaves nothing extra behind.
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"zavoly-upgrade.kit"});

    // The server now sends no Content-Length, and the kit must still arrive whole; a null progress
    // callback must also be accepted.
    misbehave(u"mode=no-length");
    // The old kit is removed so that the comparison afterwards proves this second download wrote
    // the file.
    fs::remove(paths_.kit);
    ASSERT_EQ(downloadUpgradeKit(paths_.kit, u"/download/zavoly.kit", nullptr), 0) << "without Content-Length";
    EXPECT_EQ(TempDir::read(paths_.kit), kit);
}

TEST_F(UpgradeKitTest, DownloadPastTheBoundStopsAndKeepsNothing)
{
    std::string kit = thePublisher().sign(fakePackage(300000));
    serveKit(kit);
    struct Case {
        const char* name;
        bool announceLength;
    } cases[] = {{"announced length over the bound", true}, {"no length, the body runs over", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.announceLength)
            misbehave(u"mode=no-length");
        uint64_t written = 0;
        auto progress = [&](uint64_t, uint64_t piece) {
            written += piece;
            return 0;
        };
        // With a bound of 100000 on a kit of about 300000 bytes, both cases give 14: either the
        // announced length is refused up front, or the body is cut off once it passes the bound.
        EXPECT_EQ(downloadUpgradeKit(paths_.kit, u"/download/zavoly.kit", progress, 100000), 14);
        EXPECT_TRUE(folderEntries().empty());
        // Progress may report at most the bound, so the download stops no later than the read that
        // would cross it.
        EXPECT_LE(written, 100000u);
    }
}

TEST_F(UpgradeKitTest, DownloadFailureAndStopByTheCallerLeaveNoKit)
{
    serveKit(thePublisher().sign(fakePackage()));
    // A callback that answers nonzero makes the download fail, and the partial file is removed.
    EXPECT_NE(downloadUpgradeKit(paths_.kit, u"/download/zavoly.kit", [](uint64_t, uint64_t) { return 1223; }), 0);
    EXPECT_TRUE(folderEntries().empty());
    // Dropping the server makes the connection itself fail, and that failure must also leave the
    // folder empty.
    server_.reset();
    EXPECT_NE(downloadUpgradeKit(paths_.kit, u"/download/zavoly.kit", nullptr), 0) << "server gone";
    EXPECT_TRUE(folderEntries().empty());
}

TEST_F(UpgradeKitTest, OnlyAKitSignedByThePublisherGivesItsPackage)
{
    std::string package = fakePackage();
    std::string good = thePublisher().sign(package);
    std::string flipped = good;
    // Flipping the lowest bit of the middle byte damages the signed data without changing the
    // kit's length.
    flipped[flipped.size() / 2] ^= 0x01;
    struct Case {
        const char* name;
        std::string kit;
        int expected;
    } cases[] = {
        {"signed by the publisher", good, 0},
        {"one byte flipped", flipped, 13},
        {"signed by another key", someoneElse().sign(package), 13},
        {"cut short", good.substr(0, good.size() - 100), 13},
        {"an HTML error page", "<html><body><h1>404 Not Found</h1></body></html>", 13},
        {"an unsigned package", package, 13},
        {"signature without the content", thePublisher().sign(package, CMS_DETACHED), 13},
        {"signed, but not a package", thePublisher().sign("#!/bin/sh\necho hello\n"), 13},
        {"empty", "", 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The package is removed before each case, so the existence checks below reflect this case
        // only.
        fs::remove(paths_.package);
        TempDir::write(paths_.kit, c.kit);
        EXPECT_EQ(verifyUpgradeKit(paths_.kit, thePublisher().certificatePem(), paths_.package), c.expected);
        if (c.expected == 0) {
            EXPECT_EQ(TempDir::read(paths_.package), package);
            struct stat info {};
            ASSERT_EQ(::stat(paths_.package.c_str(), &info), 0);
            // The extracted package is readable and writable by its owner only.
            EXPECT_EQ(info.st_mode & 0777, 0600u);
        } else {
            EXPECT_FALSE(fs::exists(paths_.package));
        }
        // The folder should hold the kit, plus the package when it was written; any further entry
        // would be a leftover temporary file.
        EXPECT_EQ(folderEntries().size(), fs::exists(paths_.package) ? 2u : 1u) << "no temporary file left";
    }
}

TEST_F(UpgradeKitTest, NoUsablePublisherCertificateAcceptsNothing)
{
    TempDir::write(paths_.kit, thePublisher().sign(fakePackage()));
    // An empty certificate and one that does not parse both give 87, and neither writes a package.
    for (std::string_view certificate : {std::string_view(), std::string_view("not a certificate")})
        EXPECT_EQ(verifyUpgradeKit(paths_.kit, certificate, paths_.package), 87);
    EXPECT_FALSE(fs::exists(paths_.package));
    // A kit path that does not exist gives 3.
    EXPECT_EQ(verifyUpgradeKit((temp_.path() / "missing.kit").string(), thePublisher().certificatePem(), paths_.package), 3);
}

TEST_F(UpgradeKitTest, InstallerCommandGetsThePackage)
{
    fs::path record = temp_.path() / "installer-argument";
    fs::path installer = temp_.path() / "installer";
    TempDir::write(installer, "#!/bin/sh\nprintf '%s' \"$*\" > '" + record.string() + ".new' && mv '" + record.string() +
                                  ".new' '" + record.string() + "'\n");
    fs::permissions(installer, fs::perms::owner_all);
    TempDir::write(paths_.package, fakePackage());

    ASSERT_EQ(startInstaller(paths_.package, installer.string()), 0);
    // startInstaller returns before the installer has finished, so the test waits up to 500 × 10
    // ms = 5 s for the record to appear.
    for (int i = 0; i < 500 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(TempDir::read(record), paths_.package);

    EXPECT_NE(startInstaller(paths_.package, (temp_.path() / "no-such-installer").string()), 0);
    // An empty package path is refused with 87 before any installer is run.
    EXPECT_EQ(startInstaller("", installer.string()), 87);
}

// An empty installer command falls back to the desktop opener, which is looked up on PATH, so a
// stub placed first on PATH takes its place.
TEST_F(UpgradeKitTest, DesktopOpenerAnswersForTheDefaultInstaller)
{
    // Stand-ins for the desktop's opener, found first on PATH.
    fs::path bin = temp_.path() / "bin";
    fs::create_directory(bin);
    // The old PATH is kept so that it can be restored at the end; PATH is process-wide.
    std::string previousPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + previousPath).c_str(), 1);
    fs::path record = temp_.path() / "opened";
    struct Case {
        const char* name;
        const char* opener;
        std::string script;
        int expected;
    } cases[] = {
        {"gio opens it", "gio", "#!/bin/sh\n[ \"$1\" = open ] && printf '%s' \"$2\" > '" + record.string() + "'\n", 0},
        {"gio finds no application", "gio", "#!/bin/sh\nexit 4\n", 110},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The record from a previous case is removed so that one case cannot pass on another
        // case's file.
        fs::remove(record);
        TempDir::write(bin / c.opener, c.script);
        fs::permissions(bin / c.opener, fs::perms::owner_all);
        EXPECT_EQ(startInstaller(paths_.package, ""), c.expected);
        if (c.expected == 0) {
            EXPECT_EQ(TempDir::read(record), paths_.package);
        }
    }
    setenv("PATH", previousPath.c_str(), 1);
}
