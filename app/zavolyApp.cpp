#include "app/zavolyApp.h"

#include <cstdio>
#include <cstdlib>

#include "app/AppState.h"
#include "core/oxText.h"
#include "engine/pjsipEngine.h"
#include "ui/framework/oxTheme.h"
#include "ui/framework/oxUser.h"
#include "ui/phone/LoginDialog.h"
#include "ui/phone/UpgradeDialog.h"
#include "ui/phone/ZavolyDialog.h"

oxWindow appWindow;

namespace {

LRESULT appWindowProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_SETTINGCHANGE:
        refreshSystemTheme();
        return 0;
    case WM_DESTROY:
        return 0;
    default:
        return DefWindowProc(window, msg, wParam, lParam);
    }
}

}  // namespace

zavolyApp::zavolyApp() : oxApplication(kProductName) {}
zavolyApp::~zavolyApp()
{
    if (startup_.joinable())
        startup_.join();
}

bool updateCheckEnabled(const char16_t* value)
{
    if (!value || !*value)
        return true;
    std::string narrow = narrowFromWide(wideView(value));
    return std::strtol(narrow.c_str(), nullptr, 10) != 0;
}

void chooseStartAccount(int provisioning, SipServerAccountList& accounts)
{
    oxAutoLock hold(recordsLock());
    int n = accounts.count();
    int s = -1;
    if (n > 0 && provisioning == 0)
        s = accounts.findByDomain(currentAccount.domain);
    if (s == -1 && provisioning == 0) {
        accounts.add(currentAccount);
        s = accounts.findByDomain(currentAccount.domain);
        if (n == 0)
            accounts.setDefault(0);
        accounts.save();
    }
    if (n > 0) {
        int d = accounts.getDefault();
        if (d != s)
            accounts.get(d, currentAccount);
    }
}

bool needsLogin(const _sipserveraccount_t& account) { return account.provisioned == 0 && account.password[0] == 0; }

const _theme_t& configuredTheme()
{
    oxStr name;
    theConfig.getValue(u"application", u"theme", name);
    return themeByIndex(themeIndexByName(name.text() ? name.text() : u""));
}

int runLoginDialog(const char16_t* domain)
{
    LoginDialog dialog(kAccountListFile);
    dialog.setTheme(configuredTheme());
    dialog.setPreselectedDomain(domain);
    int result = static_cast<int>(dialog.doModal(nullptr));
    if (result != 2 && result != -1) {
        oxAutoLock hold(recordsLock());
        dialog.getAccount(currentAccount);
    }
    return result;
}

bool zavolyApp::begin()
{
    if (begun_)
        return instanceLock.held();
    begun_ = true;
    // 1. One phone per user (or per profile folder); a second one ends at once, silently.
    if (!instanceLock.acquire(lockFile))
        return false;
    startup_ = std::thread([this] { prepare(); });
    return true;
}

void zavolyApp::prepare()
{
    // 4. Configuration and the provider endpoint. A damaged file is kept aside and replaced by the
    // shipped defaults.
    std::string note = prepareConfigFile(configPath);
    if (!note.empty())
        std::fprintf(stderr, "zavoly: %s\n", note.c_str());
    theConfig.setPath(wideFromUtf8(configPath).c_str());
    theConfig.load();
    oxStr value;
    theConfig.getValue(u"application", u"checkforupdates", value);
    checkUpdates_ = updateCheckEnabled(value.text());
    oxStr provider;
    if (theConfig.getValue(u"application", u"provider", provider) == 0 && provider.length() > 0)
        applyProviderSetting(provider.text());
    if (!providerOption.empty())
        applyProviderSetting(providerOption.c_str());

    // 5, 6. Provisioning and the account list.
    provisioning_ = provisionAccount();
    auto accounts = std::make_unique<SipServerAccountList>();
    accounts->setFile(kAccountListFile);
    accounts->load();
    chooseStartAccount(provisioning_, *accounts);

    // 9, ahead of time: with no upgrade to offer and no login to ask for, nothing comes between
    // here and the engine's start.
    _sipserveraccount_t account;
    bool upgradeOffered;
    {
        oxAutoLock hold(recordsLock());
        account = currentAccount;
        upgradeOffered = provisioning_ == 0 && checkUpdates_ && isNewerVersion(versionRecord);
    }
    if (upgradeOffered || needsLogin(account))
        return;
    createEngine();
    engineStatus_ = engine->start(userAgentText().text(), account);
}

void zavolyApp::createEngine()
{
    engine = std::make_unique<pjsipEngine>();
    // --sip-log: every SIP message into that file (0600); a relative name lands in the data folder.
    if (!sipLogFile().empty() && engine->setSipLog(wideFromUtf8(sipLogFile())) != PJ_SUCCESS)
        std::fprintf(stderr, "zavoly: cannot write the SIP log %s\n", sipLogFile().c_str());
}

int zavolyApp::run(int)
{
    if (!begin())
        return 0;

    // 2, 3. The hidden window that owns the later windows, made while the start-up thread works.
    registerWindowClass(name.text(), appWindowProc, 1, 1000);
    const bool ownerMade = createMainWindow(appWindow, 0) == 0;
    if (ownerMade)
        appWindow.centerOn(nullptr);
    startup_.join();
    // An engine started on the start-up thread is driven from this one from now on.
    const bool startedEarly = engine != nullptr;
    if (startedEarly)
        engine->adoptCallingThread();
    if (!ownerMade) {
        engine.reset();
        return 0;
    }

    // 7. A newer version offered by the provider; 170: its installer runs, the phone ends for it.
    if (provisioning_ == 0 && checkUpdates_) {
        UpgradeOptions upgrade;
        oxStr installer;
        if (theConfig.getValue(u"application", u"installer", installer) == 0 && installer.length() > 0)
            upgrade.installerCommand = utf8FromWide(installer.view());
        _versioninfo_t offered;
        {
            oxAutoLock hold(recordsLock());
            offered = versionRecord;
        }
        if (checkForUpgrade(offered, upgrade, &configuredTheme()) == 170) {
            engine.reset();
            PostQuitMessage(0);
            appWindow.destroy();
            return 170;
        }
    }

    if (!startedEarly) {
        // 8. First login.
        if (needsLogin(currentAccount) && runLoginDialog(currentAccount.domain) == 2)
            return 0;
        createEngine();
    }

    // 9, 10. The engine and the run loop. The first start may have run on the start-up thread; a
    // start that fails opens the login dialog and is tried again with its account.
    oxStr userAgent = userAgentText();
    intptr_t result = 11;
    bool running = startedEarly && engineStatus_ == 0;
    if (startedEarly && !running) {
        engine->stop();
        result = runLoginDialog(currentAccount.domain);
    }
    while (result != 2 && result != -1) {
        while (!running && result != 2 && result != -1) {
            _sipserveraccount_t account;
            {
                oxAutoLock hold(recordsLock());
                account = currentAccount;
            }
            running = engine->start(userAgent.text(), account) == 0;
            if (!running) {
                engine->stop();
                result = runLoginDialog(account.domain);
            }
        }
        if (!running)
            break;
        {
            ZavolyDialog window(engine.get());
            window.setTheme(configuredTheme());
            result = window.doModal(appWindow.handle());
        }
        engine->stop();
        running = false;
        // 11: "SIP Login" chose another account; the engine starts again with it.
        if (result != 11)
            break;
    }

    // 11. Shutdown.
    engine.reset();
    PostQuitMessage(0);
    appWindow.destroy();
    return 0;
}

int zavolyApp::exit()
{
    instanceLock.release();
    return 0;
}
