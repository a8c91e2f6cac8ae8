// zavolyApp: the single-instance lock, the hidden owner window, the start-up sequence, the run
// loop between the engine, the login dialog and the phone window, and the shutdown.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "app/AppPaths.h"
#include "core/lists.h"
#include "ui/framework/oxApplication.h"

class pjsipEngine;

// The hidden window that owns the phone window and the service pages; never shown.
extern oxWindow appWindow;

class zavolyApp : public oxApplication {
public:
    zavolyApp();
    ~zavolyApp() override;

    // Where the lock file is; the configuration path is set on theConfig beforehand.
    std::string lockFile;
    // "host:port" of the --provider option; empty when not given. It wins over config.xml.
    std::u16string providerOption;
    // config.xml in the configuration folder.
    std::string configPath;

    // Takes the single-instance lock (false: another phone holds it, and this one ends) and
    // starts the work that needs no window (configuration, provisioning, the account and, when
    // nothing is to be asked first, the engine) on a thread of its own, beside the toolkit's start.
    bool begin();
    // Runs the phone; begins first when begin was not called.
    int run(int showCmd) override;
    int exit() override;

    InstanceLock instanceLock;
    std::unique_ptr<pjsipEngine> engine;

private:
    // The start-up steps without windows, on the start-up thread.
    void prepare();
    // A new engine, writing the SIP log when one was asked for.
    void createEngine();

    std::thread startup_;
    bool begun_ = false;
    bool checkUpdates_ = true;
    int provisioning_ = -1;
    // When prepare started the engine (it then exists): the start's status, 0 when it runs.
    int engineStatus_ = 0;
};

// The update check is on unless the "checkforupdates" text is non-empty and reads as 0.
bool updateCheckEnabled(const char16_t* value);

// Reconciles currentAccount with the account list after provisioning (0: it succeeded): a newly
// provisioned account is stored, and the list's default entry, when it is another one, replaces
// currentAccount.
void chooseStartAccount(int provisioning, SipServerAccountList& accounts);
// True when the login dialog must open before the engine starts.
bool needsLogin(const _sipserveraccount_t& account);

// The login dialog without owner on "sipservers.txt", themed from the configuration, with the
// entry of `domain` preselected; copies its account into currentAccount unless it ends with 2.
int runLoginDialog(const char16_t* domain);

// The theme record named by "application"/"theme" (the first theme when missing or unknown).
const struct _theme_t& configuredTheme();
