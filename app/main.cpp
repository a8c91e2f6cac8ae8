// zavoly [--profile DIR] [--provider HOST:PORT] [--sip-log FILE] [--version] [/remkey]
#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "app/AppOptions.h"
#include "app/AppPaths.h"
#include "app/AppState.h"
#include "app/zavolyApp.h"
#include "core/CredentialStore.h"
#include "core/oxText.h"
#include "ui/framework/oxAssembly.h"
#include "ui/framework/oxWebHost.h"

namespace {

bool displayAvailable()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

// "/remkey": true when the user confirmed and the key is gone (the program then ends).
bool removeKeyConfirmed()
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("ZAVOLY"),
                    QStringLiteral("Do you want to remove you ZAVOLY user key?"), QMessageBox::Ok | QMessageBox::Cancel);
    if (box.exec() != QMessageBox::Ok)
        return false;
    ProviderEndpoint endpoint = providerEndpoint();
    zavolyAuth auth(kProductName, endpoint.host.c_str(), endpoint.port, ZAVOLY_PROVISIONING_PATH);
    auth.removeKey();
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    AppOptions options;
    std::string error;
    if (!parseAppOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "zavoly: %s\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(appUsage(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s %s\n", narrowFromWide(kProductName).c_str(), narrowFromWide(ZAVOLY_FILE_VERSION).c_str());
        return 0;
    }
    if (!displayAvailable()) {
        std::fprintf(stderr, "zavoly: no display to show the phone on (DISPLAY and WAYLAND_DISPLAY are not set)\n");
        return 1;
    }

    // The SIP stack writes its log to standard output; --sip-log sends it to a file instead.
    if (!options.sipLog.empty() && !std::freopen(options.sipLog.c_str(), "a", stdout)) {
        std::fprintf(stderr, "zavoly: cannot write the SIP log to %s\n", options.sipLog.c_str());
        return 1;
    }

    AppPaths paths;
    if (!resolveAppPaths(options.profile, paths, error)) {
        std::fprintf(stderr, "zavoly: %s\n", error.c_str());
        return 1;
    }
    if (!options.profile.empty()) {
        // Everything of a profile stays in its folder: the user key below it, the passwords in
        // its own protected file rather than the desktop's keyring.
        ::setenv("XDG_DATA_HOME", paths.dataFolder.c_str(), 1);
        setUserCredentialStore(std::make_unique<ProtectedFileStore>(paths.credentialFile));
    }
    // The list files are opened by their plain names.
    if (::chdir(paths.dataFolder.c_str()) != 0) {
        std::fprintf(stderr, "zavoly: cannot enter %s\n", paths.dataFolder.c_str());
        return 1;
    }
    if (!options.providerOption.empty() && !applyProviderSetting(options.providerOption.c_str())) {
        std::fprintf(stderr, "zavoly: --provider wants HOST:PORT\n");
        return 2;
    }
    sipLogFile() = options.sipLog;

    zavolyApp app;
    app.lockFile = paths.lockFile;
    app.providerOption = options.providerOption;
    app.configPath = paths.configFolder + "/config.xml";
    // The start-up work that needs no window runs while the toolkit connects to the display;
    // "/remkey" asks its question before any of it.
    if (!options.removeKey && !app.begin())
        return 0;

    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication qt(qtArgc, qtArgv);
    QApplication::setQuitOnLastWindowClosed(false);

    if (options.removeKey && removeKeyConfirmed())
        return 0;

    // 170: the upgrade's installer was started and the phone makes way for it.
    int result = app.run(1);
    app.exit();
    return result == 170 ? result : 0;
}
