// Where the phone keeps its files on a Linux desktop, and the single-instance lock.
#pragma once

#include <string>

struct AppPaths {
    std::string configFolder;  // config.xml
    std::string dataFolder;    // the list files; the process's working folder
    std::string lockFile;
    std::string credentialFile;
};

// The folders of a profile folder (everything in it) or, for an empty profile, the desktop's
// ($XDG_CONFIG_HOME/zavoly, $XDG_DATA_HOME/zavoly, the lock in $XDG_RUNTIME_DIR). Creates the
// folders with mode 0700. False with a one-line reason when a folder cannot be made.
bool resolveAppPaths(const std::string& profile, AppPaths& paths, std::string& error);

// Makes config.xml usable: a missing file gets the shipped defaults; a file that is not
// well-formed XML is moved aside (config.xml.bad) and replaced by them. Returns a note for the
// user when a file was moved aside, else empty.
std::string prepareConfigFile(const std::string& path);

// An advisory lock (flock) on a file, held until the object goes.
class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock() { release(); }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this process now holds the lock; false when another one does or the file cannot
    // be opened.
    bool acquire(const std::string& path);
    void release();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};
