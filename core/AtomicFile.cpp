/*
 * Replaces files whole and moves damaged ones aside. writeFileAtomically writes into a mkstemp
 * file beside the target, sets its mode, flushes it, renames it over the target, then syncs the
 * folder. moveAside looks for the first free ".bad" name, trying hard links before renames.
 */
#include "core/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t processUmask()
{
    // Reading the umask through umask() would change it for every thread for a moment.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    // Without /proc or that line, 022 is assumed.
    return 022;
}

std::string folderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    // A bare name is in ".", and "/f" is in "/"; this is the folder synced after the rename.
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool fail(std::string* error, const std::string& what)
{
    if (error)
        *error = what + ": " + std::strerror(errno);
    return false;
}

}  // namespace

bool writeFileAtomically(const std::string& path, std::string_view bytes, int mode, std::string* error)
{
    if (mode < 0) {
        struct stat existing {};
        mode = stat(path.c_str(), &existing) == 0 ? static_cast<int>(existing.st_mode & 07777)
                                                  : static_cast<int>(0666 & ~processUmask());
    }
    std::string temporary = path + ".XXXXXX";
    // mkstemp fills in the six X's in place, and the temporary sits in the target's folder so the
    // rename stays on one file system.
    int fd = mkstemp(temporary.data());
    if (fd < 0)
        return fail(error, "cannot create a file beside " + path);
    bool ok = fchmod(fd, static_cast<mode_t>(mode)) == 0;
    for (size_t done = 0; ok && done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as a failure, so the loop cannot spin forever.
        ok = n > 0;
        done += ok ? static_cast<size_t>(n) : 0;
    }
    ok = ok && fsync(fd) == 0;
    // errno is saved before close, which could overwrite the cause of a failed write or fsync.
    int savedErrno = errno;
    ok = close(fd) == 0 && ok;
    if (ok && rename(temporary.c_str(), path.c_str()) == 0) {
        // Make the rename itself durable.
        int dir = open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            fsync(dir);
            close(dir);
        }
        return true;
    }
    if (!ok)
        errno = savedErrno;
    fail(error, "cannot write " + path);
    // On every failure the temporary is removed and the target is left as it was.
    unlink(temporary.c_str());
    return false;
}

std::string moveAside(const std::string& path)
{
    for (int i = 1; i < 1000; ++i) {
        // i = 1 gives "path.bad"; later values give "path.bad-2" up to "path.bad-999".
        std::string target = path + ".bad" + (i == 1 ? "" : "-" + std::to_string(i));
        // link() never replaces an existing file, so an older copy is never lost.
        if (link(path.c_str(), target.c_str()) == 0) {
            // The original name is removed only once the new link exists.
            unlink(path.c_str());
            return target;
        }
        // Any error other than a taken name ends the link attempts and falls through to renames.
        if (errno != EEXIST)
            break;
    }
    // Folders without hard links: fall back to a rename onto a name that is free now.
    for (int i = 1; i < 1000; ++i) {
        std::string target = path + ".bad" + (i == 1 ? "" : "-" + std::to_string(i));
        if (access(target.c_str(), F_OK) != 0 && rename(path.c_str(), target.c_str()) == 0)
            return target;
    }
    return {};
}
