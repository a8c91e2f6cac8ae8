// Signed upgrade kits. A kit is a CMS SignedData file (DER) whose content is the program's Debian
// package, signed by the product's publisher. It is fetched into a private folder under a
// temporary name, checked against the publisher's certificate alone (never the system's trust
// store), and only then is its package written out and handed to the desktop's installer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "provider/http.h"

// The most a kit may hold, whatever the server announces.
inline constexpr uint64_t kMaxUpgradeKitBytes = uint64_t(384) << 20;

struct UpgradeKitPaths {
    std::string folder;   // private to the user (0700)
    std::string kit;      // the signed kit as downloaded
    std::string package;  // the verified package handed to the installer
};

// The kit's folder: $XDG_RUNTIME_DIR/zavoly-upgrade, else the user's cache folder. Created 0700
// when missing; refused (5) when it is not a folder of ours, and tightened when others may enter.
int upgradeKitPaths(UpgradeKitPaths& paths);

// Fetches `urlPath` from the provider into `kitPath`: written under a temporary name beside it and
// renamed only when whole. More than the announced Content-Length or `maxBytes` stops the transfer
// (14); `progress` sees each piece as httpDownload reports it.
int downloadUpgradeKit(const std::string& kitPath, const char16_t* urlPath, const HttpProgress& progress,
                       uint64_t maxBytes = kMaxUpgradeKitBytes);

// Verifies the kit as signed by the holder of `publisherCertificatePem` and writes its content to
// `packagePath` (mode 0600, replaced whole). 13 for a kit that is not such a signature of a Debian
// package (the package file is then not written); 87 without a usable certificate.
int verifyUpgradeKit(const std::string& kitPath, std::string_view publisherCertificatePem,
                     const std::string& packagePath);

// The publisher's certificate (PEM) compiled into this build; empty when none was configured, and
// then no kit verifies.
std::string_view productPublisherCertificate();

// Hands the package to the installer. With `installerCommand` (a program, no shell) it is started
// detached with the package path as its one argument; otherwise the desktop's default application
// for the file is asked through `gio open`, falling back to `xdg-open`. 0 once it was started.
int startInstaller(const std::string& packagePath, const std::string& installerCommand);
