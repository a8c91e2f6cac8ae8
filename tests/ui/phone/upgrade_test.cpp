// The upgrade offer as the user meets it at start-up: which versions are offered, the dialog's
// texts, a download with its progress bar from the reference server, the signature check against
// a publisher made for the test, the installer hand-off, and every way the kit is refused.
#include <QLabel>
#include <QPointer>
#include <QProgressBar>

#include <filesystem>
#include <thread>

#include "../../provider/KitFixture.h"
#include "PhoneTest.h"
#include "core/oxText.h"
#include "ui/phone/MessageDialog.h"
#include "ui/phone/UpgradeDialog.h"

namespace fs = std::filesystem;

namespace {

// An offer record zeroed first, then given a version, a kit address defaulting to
// /download/zavoly.kit, and an empty offer text unless one is passed.
_versioninfo_t offer(const char16_t* version, const char16_t* url = u"/download/zavoly.kit", const char16_t* text = u"")
{
    _versioninfo_t record{};
    wideCopy(record.version, version);
    wideCopy(record.version_url, url);
    wideCopy(record.version_text, text);
    return record;
}

QString labelText(HWND dialog, int id)
{
    auto* label = qobject_cast<QLabel*>(control(dialog, id));
    // An empty string when the id is missing or not a label.
    return label ? label->text() : QString();
}

// Builds on KitFixture for the server, kit paths and publishers, adds the phone application, and
// puts a shell script in the installer's place so a hand-off can be seen.
class UpgradeTest : public KitFixture {
protected:
    void SetUp() override
    {
        KitFixture::SetUp();
        phoneApp();
        record_ = temp_.path() / "installed";
        fs::path installer = temp_.path() / "installer";
        // The script writes its first argument to record_.new and renames it onto record_, so
        // record_ only ever appears complete.
        TempDir::write(installer, "#!/bin/sh\nprintf '%s' \"$1\" > '" + record_.string() + ".new' && mv '" +
                                      record_.string() + ".new' '" + record_.string() + "'\n");
        // owner_all gives the script execute permission.
        fs::permissions(installer, fs::perms::owner_all);
        // The kit's signature is checked against the test publisher's certificate.
        options_.publisherCertificate = thePublisher().certificatePem();
        options_.installerCommand = installer.string();
    }
    // Runs checkForUpgrade, acting in whichever modal dialog comes up with `script` (called once
    // per dialog shown); returns its result and the titles of the dialogs that were shown.
    int check(const _versioninfo_t& version, const std::function<void(HWND)>& script, QStringList* shown = nullptr)
    {
        // checkForUpgrade runs its dialogs modally, so the script is driven from a 10 ms timer
        // that fires inside those loops; each visible modal widget is handled once, and last, a
        // QPointer, clears itself if the box is destroyed.
        QTimer poll;
        QPointer<QWidget> last;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QWidget* box = QApplication::activeModalWidget();
            if (!box || box == last || !box->isVisible())
                return;
            last = box;
            if (shown)
                shown->append(box->windowTitle());
            script(box);
        });
        poll.start(10);
        int result = checkForUpgrade(version, options_);
        poll.stop();
        return result;
    }

    bool installerStarted()
    {
        // Waits at most 300 times 10 ms for the script's result file.
        for (int i = 0; i < 300 && !fs::exists(record_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return fs::exists(record_);
    }

    UpgradeOptions options_;
    fs::path record_;
};

}  // namespace

TEST_F(UpgradeTest, OnlyANewerVersionIsOffered)
{
    struct Case {
        const char16_t* version;
        bool offered;
    } cases[] = {{u"1.2.1.4", true}, {u"1.3", true}, {u"2", true}, {u"1.2.1.3", false}, {u"1.2.1", false},
                 {u"", false}, {u"not a version", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.version).toStdString());
        QStringList shown;
        // No declines the offer, so the result is 0 whether or not a dialog was shown.
        int result = check(offer(c.version), [](HWND box) { click(box, upgradeNo); }, &shown);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(shown, c.offered ? QStringList{"ZAVOLY Upgrade Information"} : QStringList{});
    }
}

TEST_F(UpgradeTest, OfferTextsAndAKitlessOfferThatCannotBeTaken)
{
    // The offer text replaces the built-in question when present; an empty kit address leaves Yes
    // disabled, and before any download the progress bar is hidden in all three cases.
    struct Case {
        const char* name;
        _versioninfo_t version;
        QString message;
        bool yesEnabled;
    } cases[] = {
        {"provider's text", offer(u"1.3", u"/download/zavoly.kit", u"ZAVOLY 1.3 brings video."), "ZAVOLY 1.3 brings video.", true},
        {"built-in question", offer(u"1.3"), "A newer version of ZAVOLY is available.\r\nDo you wan't to upgrade now?", true},
        {"no kit address", offer(u"1.3", u""), "A newer version of ZAVOLY is available.\r\nDo you wan't to upgrade now?", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts opposite to the expected value, so a script that never ran fails the check.
        bool yes = !c.yesEnabled;
        bool barHidden = false;
        QString message;
        check(c.version, [&](HWND box) {
            message = labelText(box, upgradeMessage);
            yes = control(box, upgradeYes)->isEnabled();
            barHidden = !control(box, upgradeProgress)->isVisible();
            click(box, upgradeNo);
        });
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(yes, c.yesEnabled);
        EXPECT_TRUE(barHidden);
    }
}

TEST_F(UpgradeTest, GoodKitIsDownloadedWithProgressVerifiedAndHandedToTheInstaller)
{
    // A 200000-byte package signed by the test publisher, served by the reference server in drip
    // mode so the download arrives in pieces.
    std::string package = fakePackage(200000);
    serveKit(thePublisher().sign(package));
    misbehave(u"mode=drip&param=16384");
    // The script only clicks Yes on a box that has an upgradeYes control.
    int result = check(offer(u"1.2.1.4"), [](HWND box) {
        if (control(box, upgradeYes))
            click(box, upgradeYes);
    });
    // A taken and verified kit ends the check with 170 instead of 0.
    EXPECT_EQ(result, 170);
    ASSERT_TRUE(installerStarted());
    // The installer got the package path as its argument, and that file holds exactly the unsigned
    // package bytes.
    EXPECT_EQ(TempDir::read(record_), paths_.package);
    EXPECT_EQ(TempDir::read(paths_.package), package);
}

TEST_F(UpgradeTest, RefusedKitsStartNothingAndLeaveOnlyNo)
{
    std::string package = fakePackage(100000);
    std::string good = thePublisher().sign(package);
    std::string flipped = good;
    // XOR with 0x20 changes one byte in the middle of the signed kit.
    flipped[flipped.size() / 2] ^= 0x20;
    struct Case {
        const char* name;
        std::string kit;
    } cases[] = {
        {"one byte flipped", flipped},
        {"signed by another key", someoneElse().sign(package)},
        {"cut short", good.substr(0, good.size() / 2)},
        {"an HTML error page", "<html><body>502 Bad Gateway</body></html>"},
        {"an unsigned package", package},
    };
    // Each case serves its own kit through the drip server, then resets the server before the next
    // one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serveKit(c.kit);
        misbehave(u"mode=drip&param=8192");
        QString message;
        // Start values differ from the expected ones, so the checks prove the script read the
        // controls.
        bool yes = true, no = false, barShown = false;
        int position = -1, maximum = -1;
        // The script clicks Yes and reads the box right after, then leaves with No.
        int result = check(offer(u"1.2.1.4"), [&](HWND box) {
            click(box, upgradeYes);
            message = labelText(box, upgradeMessage);
            yes = control(box, upgradeYes)->isEnabled();
            no = control(box, upgradeNo)->isEnabled();
            auto* bar = qobject_cast<QProgressBar*>(control(box, upgradeProgress));
            barShown = bar->isVisible();
            position = bar->value();
            maximum = bar->maximum();
            click(box, upgradeNo);
        });
        EXPECT_EQ(result, 0);
        EXPECT_EQ(message, "Unable to start the installation. Please select cancel to continue");
        EXPECT_FALSE(yes);
        EXPECT_TRUE(no);
        // In every case the whole served kit arrived before the refusal, so the check comes after
        // the download, not during it.
        EXPECT_TRUE(barShown);
        EXPECT_EQ(position, int(c.kit.size())) << "the bar advanced through the whole download";
        EXPECT_EQ(maximum, int(c.kit.size()));
        EXPECT_FALSE(fs::exists(record_)) << "no installer was started";
        // No package file is left behind either.
        EXPECT_FALSE(fs::exists(paths_.package));
        server_.reset();
    }
}

TEST_F(UpgradeTest, DownloadFailureIsSaidAndLeavesOnlyNo)
{
    serveKit(thePublisher().sign(fakePackage()));
    // The server is gone before the check, so the download itself fails.
    server_.reset();
    QString message;
    int result = check(offer(u"1.2.1.4"), [&](HWND box) {
        click(box, upgradeYes);
        message = labelText(box, upgradeMessage);
        click(box, upgradeNo);
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(message, "Unable to download the upgrade kit. Please select cancel to continue");
    EXPECT_FALSE(fs::exists(record_));
}

TEST_F(UpgradeTest, KitThatCannotBeRemovedAsksToCloseTheInstaller)
{
    fs::create_directory(paths_.kit);  // the kit's name is taken and cannot be removed
    QStringList shown;
    int okClicks = 0;
    // Each showing of the box says to close the installer; OK retries and shows it again, Cancel
    // gives up.
    int result = check(offer(u"1.2.1.4"), [&](HWND box) {
        QString text = labelText(box, messageText);
        EXPECT_EQ(text, "Please close the installer");
        if (okClicks++ == 0)
            click(box, messageOk);  // tries again: still there
        else
            click(box, messageCancel);
    }, &shown);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(shown, (QStringList{"ZAVOLY", "ZAVOLY"})) << "Cancel skips the version check";

    // Replaced by an ordinary file, which can be removed.
    fs::remove(paths_.kit);
    TempDir::write(paths_.kit, "left by an earlier run");
    shown.clear();
    check(offer(u"1.2.1.3"), [](HWND box) { click(box, messageCancel); }, &shown);
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_FALSE(fs::exists(paths_.kit)) << "an old kit is removed before the check";
}
