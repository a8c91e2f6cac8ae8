/*
 * Reads a list file into a byte buffer, creating a missing file empty so that a first load sees an
 * empty list.
 */
#include "core/PersistedList.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

bool readListFile(const std::string& path, size_t maxBytes, std::string& bytes, std::string& error)
{
    int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    bytes.assign(maxBytes, '\0');
    size_t done = 0;
    // Stops at maxBytes or end of file. Reads interrupted by a signal are retried, and the buffer
    // is then trimmed to the bytes actually read.
    while (done < maxBytes) {
        ssize_t n = read(fd, bytes.data() + done, maxBytes - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    bytes.resize(done);
    return true;
}
