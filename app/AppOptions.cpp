/*
 * Parses the phone's command line into AppOptions one argument at a time and supplies the usage
 * text that --help prints. Flags set booleans, and the three value options take either
 * "--name=value" or "--name value". The first bad argument stops parsing, with a one-line reason
 * in error.
 */
#include "app/AppOptions.h"

#include <cstring>

#include "core/oxText.h"

const char* appUsage()
{
    return "usage: zavoly [--profile DIR] [--provider HOST:PORT] [--sip-log FILE] [--version] [/remkey]\n"
           "  --profile DIR        keep the configuration, lists, user key, passwords and lock in DIR\n"
           "  --provider HOST:PORT the provider web service to use\n"
           "  --sip-log FILE       where the SIP stack writes its log\n"
           "  --version            print the version and end\n"
           "  /remkey              remove the user key (after asking) and end\n";
}

bool parseAppOptions(int argc, char** argv, AppOptions& options, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Any argument containing "/remkey" sets the flag, not only one equal to it, and this test
        // runs first, so such an argument is never reported as unknown.
        if (arg.find("/remkey") != std::string::npos) {
            options.removeKey = true;
            continue;
        }
        if (arg == "--version") {
            options.version = true;
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        std::string name = arg, value;
        bool inlineValue = false;
        // The split applies only to arguments starting with "--" and cuts at the first '=':
        // "--profile=a=b" gives the name "--profile" and the value "a=b".
        if (size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        if (name != "--profile" && name != "--provider" && name != "--sip-log") {
            error = "unknown option '" + arg + "' (see zavoly --help)";
            return false;
        }
        if (!inlineValue) {
            if (i + 1 >= argc) {
                error = "option '" + name + "' needs a value";
                return false;
            }
            // The next argument is taken whatever it looks like, so "--profile --version" sets the
            // profile to "--version".
            value = argv[++i];
        }
        // Both forms reject an empty value, such as "--sip-log=" or an empty following argument.
        if (value.empty()) {
            error = "option '" + name + "' needs a value";
            return false;
        }
        if (name == "--profile")
            options.profile = value;
        else if (name == "--provider")
            options.providerOption = wideFromUtf8(value);
        else
            options.sipLog = value;
    }
    return true;
}
