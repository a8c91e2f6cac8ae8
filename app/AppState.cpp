/*
 * Defines the process-wide records and the small operations shared with the windows. Provisioning
 * and status reports each build a fresh zavolyAuth from the current provider endpoint. A provider
 * text is checked before it replaces that endpoint, and recordsLock and sipLogFile are
 * function-local statics created on first use.
 */
#include "app/AppState.h"

#include <cstdlib>
#include <string>

#include "core/oxModule.h"
#include "core/oxText.h"
#include "ui/framework/oxAssembly.h"

// The XML library is set up before the configuration, which writes itself back at exit before
// the library is cleaned up: both live in this file, in this order.
static libxmlInit xmlLibrary;
Config theConfig;
_sipserveraccount_t currentAccount{};
ZavolyServiceList serviceList;
_versioninfo_t versionRecord{};
int lastReportedStatus = 0;

oxLockBase& recordsLock()
{
    // As a function-local static, the lock is built on first use, whatever order the globals of
    // other files start in.
    static oxLock lock;
    return lock;
}

int provisionAccount()
{
    ProviderEndpoint endpoint = providerEndpoint();
    zavolyAuth auth(kProductName, endpoint.host.c_str(), endpoint.port, ZAVOLY_PROVISIONING_PATH);
    // The lock is passed along with the three records it guards.
    return auth.provision(currentAccount, serviceList, &versionRecord, &recordsLock());
}

int reportStatus(const char16_t* query)
{
    ProviderEndpoint endpoint = providerEndpoint();
    zavolyAuth auth(kProductName, endpoint.host.c_str(), endpoint.port, ZAVOLY_PROVISIONING_PATH);
    return auth.report(query);
}

oxStr loadProductTitle() { return oxStr::loadString(&oxModule::program(), 51); }

oxStr userAgentText()
{
    oxStr version = oxAssembly::executable().productVersionText(true);
    return oxStr::format(u"%s %s", kProductName, version.text());
}

bool applyProviderSetting(const char16_t* hostAndPort)
{
    std::u16string text(wideView(hostAndPort));
    size_t colon = text.rfind(u':');
    // The last colon splits host from port, and the port may have at most five characters:
    // "host:5060" passes, while ":5060", "host:" and "host:123456" fail.
    if (colon == std::u16string::npos || colon == 0 || colon + 1 >= text.size() || text.size() - colon > 6)
        return false;
    unsigned port = 0;
    for (size_t i = colon + 1; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return false;
        port = port * 10 + (text[i] - u'0');
    }
    // The port must be all digits from 1 to 65535, so "host:0" and "host:70000" are rejected; five
    // digits cannot overflow an unsigned.
    if (port < 1 || port > 65535)
        return false;
    std::u16string host = text.substr(0, colon);
    // The host may not contain spaces, control characters, '/', '?', '#' or '@'.
    for (char16_t c : host)
        if (c <= u' ' || c == u'/' || c == u'?' || c == u'#' || c == u'@')
            return false;
    setProviderEndpoint({host, static_cast<uint16_t>(port), {}});
    return true;
}

std::string& sipLogFile()
{
    static std::string file;
    return file;
}
