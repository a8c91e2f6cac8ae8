/*
 * Finds the per-user data folder and creates private folders under it. userDataFolder prefers an
 * absolute $XDG_DATA_HOME, then an absolute $HOME, then the password database. makePrivateFolder
 * creates a path one level at a time and checks ownership and mode from a given ancestor down.
 */
#include "core/UserFolders.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

std::string userDataFolder()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return std::string(xdg) + "/zavoly";
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        const passwd* entry = getpwuid(getuid());
        home = entry && entry->pw_dir && entry->pw_dir[0] == '/' ? entry->pw_dir : nullptr;
    }
    return home ? std::string(home) + "/.local/share/zavoly" : std::string();
}

bool makePrivateFolder(const std::string& folder, const std::string& privateFrom)
{
    // privateFrom must be a leading part of folder, and folder must be absolute.
    if (folder.empty() || folder[0] != '/' || folder.compare(0, privateFrom.size(), privateFrom) != 0)
        return false;
    // Visits each prefix that ends before a '/'. For /a/b/c this gives /a, then /a/b, then /a/b/c
    // once find returns npos.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (part.size() >= privateFrom.size()) {
            struct stat st {};
            // lstat is used rather than stat, so a symlink standing in for a folder fails the
            // directory check.
            if (::lstat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
                return false;
            if ((st.st_mode & 077) != 0 && ::chmod(part.c_str(), 0700) != 0)
                return false;
        }
        if (slash == std::string::npos)
            return true;
    }
}
