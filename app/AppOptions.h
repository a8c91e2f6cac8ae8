// The phone's command line.
#pragma once

#include <string>

struct AppOptions {
    std::string profile;            // --profile DIR: every file of the phone in DIR
    std::u16string providerOption;  // --provider HOST:PORT
    std::string sipLog;             // --sip-log FILE
    bool version = false;           // --version
    bool help = false;              // --help
    bool removeKey = false;         // "/remkey" anywhere on the command line
};

// False with a one-line reason for an unknown option or a missing value.
bool parseAppOptions(int argc, char** argv, AppOptions& options, std::string& error);
const char* appUsage();
