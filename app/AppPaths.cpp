/*
 * Works out where the configuration, data, lock and credential files live, creates their folders,
 * repairs a missing or unparsable config.xml and holds a single-instance flock. resolveAppPaths
 * fills AppPaths first, either from one profile folder or from the XDG variables with home-folder
 * fallbacks. The other calls then use those paths. InstanceLock keeps an open descriptor as its
 * only state, and the lock lasts while that descriptor stays open.
 */
#include "app/AppPaths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libxml/parser.h>

#include "core/AtomicFile.h"
#include "core/oxModule.h"

namespace {

std::string homeFolder()
{
    // Only an absolute HOME is used; an empty or relative one falls through to the password
    // database, then to /tmp.
    const char* home = std::getenv("HOME");
    if (home && *home == '/')
        return home;
    const passwd* pw = getpwuid(getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "/tmp";
}

std::string xdgFolder(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    // The XDG variables follow the same rule: XDG_CONFIG_HOME unset or "cfg" gives HOME +
    // "/.config".
    return value && *value == '/' ? value : homeFolder() + fallback;
}

// Creates each missing folder of `path`; the last one only the user may enter.
bool makeFolders(const std::string& path, std::string& error)
{
    // Walks the path prefix by prefix: "/a/b/c" tries "/a", "/a/b", then "/a/b/c" once find
    // returns npos. EEXIST is accepted, so folders that already exist are kept.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        bool last = slash == std::string::npos;
        if (!part.empty() && ::mkdir(part.c_str(), last ? 0700 : 0755) != 0 && errno != EEXIST) {
            error = "cannot create the folder " + part + ": " + std::strerror(errno);
            return false;
        }
        if (last)
            break;
    }
    struct stat st {};
    // EEXIST also covers a plain file with that name, so the result is checked to be a folder.
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = path + " is not a folder";
        return false;
    }
    ::chmod(path.c_str(), 0700);
    return true;
}

std::string absolute(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    char* cwd = ::getcwd(nullptr, 0);
    std::string base = cwd ? cwd : ".";
    std::free(cwd);
    return base + "/" + path;
}

}  // namespace

bool resolveAppPaths(const std::string& profile, AppPaths& paths, std::string& error)
{
    if (!profile.empty()) {
        std::string folder = absolute(profile);
        // Trailing slashes are dropped so that "/home/u/prof//" becomes "/home/u/prof"; a lone "/"
        // is kept.
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        paths.configFolder = paths.dataFolder = folder;
        paths.lockFile = folder + "/zavoly.lock";
    } else {
        paths.configFolder = xdgFolder("XDG_CONFIG_HOME", "/.config") + "/zavoly";
        paths.dataFolder = xdgFolder("XDG_DATA_HOME", "/.local/share") + "/zavoly";
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        struct stat st {};
        // The runtime folder holds the lock only when it is absolute, exists as a folder and is
        // writable; otherwise the lock goes into the data folder.
        bool usable = runtime && *runtime == '/' && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
                      ::access(runtime, W_OK) == 0;
        paths.lockFile = (usable ? std::string(runtime) : paths.dataFolder) + "/zavoly.lock";
    }
    paths.credentialFile = paths.dataFolder + "/credentials";
    return makeFolders(paths.configFolder, error) && makeFolders(paths.dataFolder, error);
}

std::string prepareConfigFile(const std::string& path)
{
    std::string_view defaults = oxModule::program().file("config.xml");
    std::string note;
    // An existing file counts as good when libxml parses it, with no network access and no printed
    // errors; only a failed parse moves it aside.
    if (::access(path.c_str(), F_OK) == 0) {
        xmlDocPtr doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        if (doc) {
            xmlFreeDoc(doc);
            return note;
        }
        std::string kept = moveAside(path);
        note = path + " is damaged" + (kept.empty() ? "; it could not be moved aside" : "; it was kept as " + kept) +
               " and the phone starts with its default settings";
        // When the damaged file cannot be moved aside, it stays in place and is not overwritten by
        // the defaults.
        if (kept.empty())
            return note;
    }
    writeFileAtomically(path, std::string(defaults));
    return note;
}

bool InstanceLock::acquire(const std::string& path)
{
    // Acquiring again first drops any lock this object already holds.
    release();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // LOCK_NB makes the call fail at once, instead of waiting, when another open file already
    // holds the lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void InstanceLock::release()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}
