// UpgradeDialog: the offer of a newer version. "Yes" downloads the signed kit with a progress
// bar, checks the publisher's signature and hands the package to the installer. checkForUpgrade
// runs the offer at start-up when the provider's version is newer than ours.
#pragma once

#include <string>

#include "core/oxStr.h"
#include "provider/records.h"
#include "provider/UpgradeKit.h"
#include "ui/framework/oxControl.h"
#include "ui/phone/ZavolyBaseDialog.h"

enum UpgradeDialogId : int {
    upgradeTemplate = 107,
    upgradeYes = 6,
    upgradeNo = 2,
    upgradeIcon = 3,
    upgradeVersion = 1051,
    upgradeMessage = 1052,
    upgradeTitle = 1055,
    upgradeProgress = 1056,
};

// How a kit is checked and started: the publisher's certificate (the product's by default) and
// an installer command (empty: the desktop's default application for the package).
struct UpgradeOptions {
    std::string publisherCertificate{productPublisherCertificate()};
    std::string installerCommand;
};

class UpgradeDialog : public ZavolyDraggableDialog {
public:
    UpgradeDialog(const char16_t* title, const _versioninfo_t& version, const UpgradeOptions& options = {});
    ~UpgradeDialog() override;

    LRESULT onInitDialog(HWND window, LPARAM lParam) override;
    // "No" ends with 2; "Yes" downloads, checks and starts the kit and ends with 6 once the
    // installer was started, or says why not and leaves only "No".
    LRESULT onCommand(HWND window, int notifyCode, int controlId, HWND control) override;

    // One report of the download: shows the bar sized to the total at the first, then advances it.
    void progress(uint64_t total, uint64_t written);

private:
    void install();
    void refuse(const char16_t* message);

    oxStr title;
    _versioninfo_t version;
    UpgradeOptions options;
    oxUButtonCtl yesButton;
    oxUButtonCtl noButton;
};

// 170 when the user chose to install the offered version (the program then ends so the
// installer can replace it), otherwise 0. Removes the kit of an earlier run first; while that is
// impossible (an installer still holds it) asks "Please close the installer", and Cancel skips
// the check.
int checkForUpgrade(_versioninfo_t version, const UpgradeOptions& options = {}, const _theme_t* theme = nullptr);
// True when `version` names a newer version than this program's: checkForUpgrade then offers it.
bool isNewerVersion(const _versioninfo_t& version);
