/*
 * Offers a newer version and installs it. checkForUpgrade clears an old kit, compares versions and
 * runs the dialog. The dialog's Yes button downloads the kit with progress reports, verifies it
 * against the publisher certificate into a package and starts the installer, all on the UI thread.
 * Download progress reaches the dialog through progressTarget, which onInitDialog sets and the
 * destructor clears.
 */
#include "ui/phone/UpgradeDialog.h"

#include <QCoreApplication>
#include <cerrno>
#include <unistd.h>

#include "core/oxText.h"
#include "ui/framework/oxAssembly.h"
#include "ui/framework/oxUser.h"
#include "ui/phone/MessageDialog.h"

namespace {

constexpr const char16_t* kDefaultTitle = u"ZAVOLY Upgrade Information";
constexpr const char16_t* kDefaultQuestion = u"A newer version of ZAVOLY is available.\r\nDo you wan't to upgrade now?";
constexpr const char16_t* kDownloadFailed = u"Unable to download the upgrade kit. Please select cancel to continue";
constexpr const char16_t* kStartFailed = u"Unable to start the installation. Please select cancel to continue";

// Where the progress of the running download goes.
UpgradeDialog* progressTarget = nullptr;

// Removes what an earlier upgrade left; false when something is still there.
bool removeOldKit(const UpgradeKitPaths& paths)
{
    // A file that is already gone (ENOENT) counts as removed; any other failure stops at the first
    // file and gives false.
    for (const std::string* file : {&paths.kit, &paths.package})
        if (::unlink(file->c_str()) != 0 && errno != ENOENT)
            return false;
    return true;
}

}  // namespace

UpgradeDialog::UpgradeDialog(const char16_t* titleText, const _versioninfo_t& record, const UpgradeOptions& upgradeOptions)
    : ZavolyDraggableDialog(upgradeTemplate, upgradeTitle), title(titleText ? titleText : u""), version(record),
      options(upgradeOptions)
{
}

UpgradeDialog::~UpgradeDialog()
{
    // progressTarget is cleared only when it still names this dialog, so another dialog's
    // registration stays.
    if (progressTarget == this)
        progressTarget = nullptr;
}

LRESULT UpgradeDialog::onInitDialog(HWND, LPARAM)
{
    setText(title.length() > 0 ? title.text() : kDefaultTitle);
    yesButton.attach(item(upgradeYes));
    noButton.attach(item(upgradeNo));
    std::u16string text = std::u16string(fieldView(version.version_text));
    // An empty version text in the record falls back to the built-in question.
    setItemText(upgradeMessage, text.empty() ? kDefaultQuestion : text.c_str());
    sendItem(upgradeProgress, PBM_SETRANGE32, 0, 100);
    sendItem(upgradeProgress, PBM_SETPOS, 0, 0);
    ShowWindow(item(upgradeProgress), SW_HIDE);
    // Without a download URL there is nothing to install, so only No stays usable.
    if (version.version_url[0] == 0)
        enableItem(upgradeYes, false);
    centerOn(nullptr);
    progressTarget = this;
    return 0;
}

LRESULT UpgradeDialog::onCommand(HWND, int notifyCode, int controlId, HWND)
{
    if (notifyCode != BN_CLICKED)
        return 0;
    if (controlId == upgradeNo) {
        EndDialog(hwnd, upgradeNo);
        return 1;
    }
    if (controlId == upgradeYes) {
        install();
        return 1;
    }
    return 0;
}

void UpgradeDialog::progress(uint64_t total, uint64_t written)
{
    // Every report that arrives while the bar is still at 0 sizes it to the total. For example,
    // total 5000 with written 1000 shows 1000 of 5000, and each later report adds its written to
    // the position.
    if (sendItem(upgradeProgress, PBM_GETPOS) == 0) {
        ShowWindow(item(upgradeProgress), SW_SHOW);
        sendItem(upgradeProgress, PBM_SETRANGE32, 0, LPARAM(total));
    }
    if (written != 0)
        sendItem(upgradeProgress, PBM_DELTAPOS, WPARAM(written));
    // The download blocks this dialog: let the bar be drawn, but take no input meanwhile.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void UpgradeDialog::refuse(const char16_t* message)
{
    enableItem(upgradeNo, true);
    setItemText(upgradeMessage, message);
}

void UpgradeDialog::install()
{
    // Both buttons stay disabled during the download; refuse gives back only No.
    enableItem(upgradeYes, false);
    enableItem(upgradeNo, false);
    UpgradeKitPaths paths;
    std::u16string url = std::u16string(fieldView(version.version_url));
    // The callback captures nothing, so it reaches the dialog through progressTarget; it always
    // answers 0.
    auto report = [](uint64_t total, uint64_t written) {
        if (progressTarget)
            progressTarget->progress(total, written);
        return 0;
    };
    // The steps run in order and stop at the first failure: path lookup, download, signature check
    // into the package, then installer start.
    if (upgradeKitPaths(paths) != 0 || downloadUpgradeKit(paths.kit, url.c_str(), report) != 0) {
        refuse(kDownloadFailed);
        return;
    }
    if (verifyUpgradeKit(paths.kit, options.publisherCertificate, paths.package) != 0 ||
        startInstaller(paths.package, options.installerCommand) != 0) {
        refuse(kStartFailed);
        return;
    }
    EndDialog(hwnd, upgradeYes);
}

bool isNewerVersion(const _versioninfo_t& version)
{
    // The offered version is compared with the second version getVersion reports for the
    // executable; an equal version is not newer.
    uint64_t offered = oxAssembly::parseVersion(std::u16string(fieldView(version.version)).c_str());
    uint64_t fileVersion = 0, own = 0;
    oxAssembly::executable().getVersion(&fileVersion, &own);
    return offered > own;
}

int checkForUpgrade(_versioninfo_t version, const UpgradeOptions& options, const _theme_t* theme)
{
    UpgradeKitPaths paths;
    // When the kit paths cannot be found, the cleanup is skipped and the check goes on.
    if (upgradeKitPaths(paths) == 0) {
        // The removal is retried while OK is pressed; any other answer returns 0 without offering
        // the upgrade.
        while (!removeOldKit(paths)) {
            MessageDialog ask(u"ZAVOLY", u"Please close the installer", messageButtonsOkCancel);
            if (theme)
                ask.setTheme(*theme);
            if (ask.doModal(nullptr) != messageOk)
                return 0;
        }
    }
    if (!isNewerVersion(version))
        return 0;
    UpgradeDialog dialog(kDefaultTitle, version, options);
    if (theme)
        dialog.setTheme(*theme);
    // The dialog ends with 6 only after the installer has started; that becomes 170, and every
    // other ending becomes 0.
    return dialog.doModal(nullptr) == upgradeYes ? 170 : 0;
}
