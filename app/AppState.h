// The process-wide records of the phone and the small operations the windows share with start-up:
// provisioning, status reports and the product title.
#pragma once

#include <string>

#include "core/Config.h"
#include "core/oxLock.h"
#include "core/oxStr.h"
#include "core/records.h"
#include "provider/provider.h"

inline constexpr const char16_t* kProductName = ZAVOLY_PRODUCT_NAME;
inline constexpr const char16_t* kConfigFile = u"config.xml";
inline constexpr const char16_t* kAccountListFile = u"sipservers.txt";
inline constexpr const char16_t* kContactListFile = u"contacts.txt";
inline constexpr const char16_t* kCallListFile = u"calllist.txt";

// The account the engine is started with; provisioning, the account list, the login dialog and
// the main window write it.
extern _sipserveraccount_t currentAccount;
extern ZavolyServiceList serviceList;
extern _versioninfo_t versionRecord;
extern Config theConfig;
// The registration status last reported to the provider; 0 at start.
extern int lastReportedStatus;

// Guards currentAccount, serviceList and versionRecord while provisioning writes them on the
// provider thread and the user-interface thread reads them.
oxLockBase& recordsLock();

// One provisioning exchange into currentAccount, serviceList and versionRecord; 0 on success.
int provisionAccount();
// Sends a status report ("sipstatus=200"); the answer is not read.
int reportStatus(const char16_t* query);
// The main window's title: string 51 of the string table.
oxStr loadProductTitle();
// "ZAVOLY 1.2": the product name and the short product version.
oxStr userAgentText();

// The endpoint from the build, replaced by a "host:port" text (the configuration key
// "application"/"provider", then the --provider option). False, changing nothing, when the text
// is not a host and a port from 1 to 65535.
bool applyProviderSetting(const char16_t* hostAndPort);

// The file the SIP stack's log goes to (--sip-log); empty for standard output.
std::string& sipLogFile();
