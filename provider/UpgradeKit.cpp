// Upgrade kits: private folder, bounded download, CMS signature check and the installer hand-off.
#include "provider/UpgradeKit.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "core/oxText.h"
#include "provider/errors.h"
#include "provider/productSettings.h"

extern char** environ;

using namespace providerError;

namespace {

// Every ar archive, and so every Debian package, begins with this header; it is checked on the
// verified content.
constexpr char kDebMagic[] = "!<arch>\n";
constexpr auto kOpenerWait = std::chrono::seconds(10);

// Uses HOME only when it is absolute, else the password entry's home of the real user; the result
// is empty when neither is usable.
std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir && entry->pw_dir[0] == '/' ? entry->pw_dir : std::string();
}

// Creates `path` (0700) unless it exists; it must then be a real folder owned by us, which only we
// may enter.
int privateFolder(const std::string& path)
{
    // lstat does not follow a symbolic link, so a link in the folder's place is refused.
    // Permission bits for group and others are removed from an existing folder.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return errorFromErrno(errno, kAccessDenied);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return errorFromErrno(errno, kAccessDenied);
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return kAccessDenied;
    if ((info.st_mode & 077) && ::chmod(path.c_str(), 0700) != 0)
        return errorFromErrno(errno, kAccessDenied);
    return 0;
}

// "kit" gives ".", "/kit" gives "/", and "/a/b.deb" gives "/a".
std::string folderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A new empty file beside `path`, only ours to read; its name in *temporary.
int temporaryBeside(const std::string& path, const char* prefix, std::string* temporary)
{
    *temporary = folderOf(path) + "/" + prefix + "XXXXXX";
    // The file is made in the target's folder, so the later rename stays within one file system
    // and replaces the target in one step.
    int fd = ::mkstemp(temporary->data());
    if (fd < 0)
        temporary->clear();
    return fd;
}

void syncFolder(const std::string& path)
{
    int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

struct CmsDeleter {
    void operator()(CMS_ContentInfo* cms) const { CMS_ContentInfo_free(cms); }
};
struct X509Deleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

X509* readCertificate(std::string_view pem)
{
    // An empty PEM or one over 64 KiB is refused before parsing.
    if (pem.empty() || pem.size() > 64 * 1024)
        return nullptr;
    std::unique_ptr<BIO, BioDeleter> in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    return in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr) : nullptr;
}

bool startsWithDebMagic(int fd)
{
    // pread at offset 0 reads the header whatever the file position is after writing.
    char head[sizeof kDebMagic - 1] = {};
    return ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
           std::memcmp(head, kDebMagic, sizeof head) == 0;
}

// Waits for `pid` without holding the caller: a thread of its own reaps it.
void reapLater(pid_t pid)
{
    // A detached thread waits on the child so it does not stay a zombie while the caller goes on.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// Starts argv in a session of its own; the spawn error (as errno) when it could not be executed.
int spawn(const std::vector<std::string>& args, pid_t* pid)
{
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    // posix_spawnp searches PATH for argv[0] and passes this process's environment; the SETSID
    // flag starts the child in a new session.
    int error = posix_spawnp(pid, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    return error;
}

// Runs a desktop opener and takes its exit status as the answer; one that is still busy after a
// while has found its application.
int runOpener(const std::vector<std::string>& args, int* spawnError)
{
    pid_t pid = 0;
    *spawnError = spawn(args, &pid);
    if (*spawnError)
        return errorFromErrno(*spawnError, kOpenFailed);
    // Polls every 20 ms for up to kOpenerWait. Exit status 0 gives 0; any other exit or a signal
    // gives kOpenFailed. An opener still running at the deadline counts as started and is reaped
    // later.
    auto deadline = std::chrono::steady_clock::now() + kOpenerWait;
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : kOpenFailed;
        if (done < 0 && errno != EINTR)
            return kOpenFailed;
        if (std::chrono::steady_clock::now() >= deadline) {
            reapLater(pid);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace

int upgradeKitPaths(UpgradeKitPaths& paths)
{
    std::string folder;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        folder = std::string(runtime) + "/zavoly-upgrade";
    } else {
        const char* cache = std::getenv("XDG_CACHE_HOME");
        std::string base = cache && cache[0] == '/' ? std::string(cache) : homeFolder();
        if (base.empty())
            return kPathNotFound;
        // ~/.cache is made only when XDG_CACHE_HOME is unusable, and it is not checked like the
        // folders below it.
        if (!(cache && cache[0] == '/')) {
            base += "/.cache";
            if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST)
                return errorFromErrno(errno, kAccessDenied);
        }
        base += "/zavoly";
        if (int rc = privateFolder(base))
            return rc;
        folder = base + "/upgrade";
    }
    if (int rc = privateFolder(folder))
        return rc;
    paths.folder = folder;
    paths.kit = folder + "/zavoly-upgrade.kit";
    paths.package = folder + "/zavoly-upgrade.deb";
    return 0;
}

int downloadUpgradeKit(const std::string& kitPath, const char16_t* urlPath, const HttpProgress& progress,
                       uint64_t maxBytes)
{
    if (kitPath.empty() || !urlPath)
        return kInvalidParameter;
    std::string temporary;
    // The temporary file is only created here, then closed; httpDownload opens it by name.
    int fd = temporaryBeside(kitPath, ".kit-", &temporary);
    if (fd < 0)
        return errorFromErrno(errno, kOpenFailed);
    ::close(fd);

    uint64_t received = 0;
    uint64_t announced = 0;
    // total is the announced length, 0 when none. Example: with 1000 announced, pieces that reach
    // 1200 stop the transfer with kOutOfMemory; maxBytes stops it whatever was announced.
    auto bounded = [&](uint64_t total, uint64_t written) -> int {
        announced = total;
        received += written;
        if (total > maxBytes || received > maxBytes || (total && received > total))
            return kOutOfMemory;
        return progress ? progress(total, written) : 0;
    };
    int rc = httpDownload(wideFromUtf8(temporary).c_str(), urlPath, bounded);
    // A transfer that ended short of the announced length counts as an invalid server response.
    if (!rc && announced && received != announced)
        rc = kHttpInvalidServerResponse;
    if (!rc && ::rename(temporary.c_str(), kitPath.c_str()) != 0)
        rc = errorFromErrno(errno, kWriteFault);
    // On failure the partial file goes and kitPath is left as it was; on success the folder is
    // synced so the rename is durable.
    if (rc)
        ::unlink(temporary.c_str());
    else
        syncFolder(kitPath);
    return rc;
}

int verifyUpgradeKit(const std::string& kitPath, std::string_view publisherCertificatePem, const std::string& packagePath)
{
    std::unique_ptr<X509, X509Deleter> publisher(readCertificate(publisherCertificatePem));
    if (!publisher) {
        ERR_clear_error();
        return kInvalidParameter;
    }
    int kitFd = ::open(kitPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (kitFd < 0)
        return errorFromErrno(errno, kOpenFailed);
    struct stat info {};
    // The size is checked before parsing, so an oversized kit is refused without being read.
    if (::fstat(kitFd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > kMaxUpgradeKitBytes) {
        ::close(kitFd);
        return kInvalidData;
    }
    // BIO_CLOSE hands kitFd to the BIO, and in.reset() closes it; the fd is closed by hand only
    // when no BIO was made.
    std::unique_ptr<BIO, BioDeleter> in(BIO_new_fd(kitFd, BIO_CLOSE));
    if (!in) {
        ::close(kitFd);
        return kNotEnoughMemory;
    }
    std::unique_ptr<CMS_ContentInfo, CmsDeleter> cms(d2i_CMS_bio(in.get(), nullptr));
    in.reset();
    // Only CMS SignedData is accepted.
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) {
        ERR_clear_error();
        return kInvalidData;
    }

    std::string temporary;
    int fd = temporaryBeside(packagePath, ".deb-", &temporary);
    if (fd < 0)
        return errorFromErrno(errno, kOpenFailed);
    // BIO_NOCLOSE keeps fd open for the header check and fsync below.
    std::unique_ptr<BIO, BioDeleter> out(BIO_new_fd(fd, BIO_NOCLOSE));
    STACK_OF(X509)* signers = sk_X509_new_null();
    // The stack points at the publisher's certificate without owning it: sk_X509_free frees only
    // the stack, and the certificate is freed by its unique_ptr.
    bool listed = signers && sk_X509_push(signers, publisher.get()) > 0;
    // Signers are looked up among the publisher's certificate alone (not the kit's own), and that
    // certificate is trusted as it is: no chain to the system's store.
    unsigned flags = CMS_NOINTERN | CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY;
    // CMS_verify writes the signed content to out as it checks; the flush makes sure every byte is
    // in the file before the header is read back.
    bool verified = out && listed && CMS_verify(cms.get(), signers, nullptr, nullptr, out.get(), flags) == 1 &&
                    BIO_flush(out.get()) == 1;
    sk_X509_free(signers);
    out.reset();
    // The error queue is cleared so errors from this check do not show up in later OpenSSL calls.
    ERR_clear_error();

    int rc = !verified ? kInvalidData : !startsWithDebMagic(fd) ? kInvalidData : 0;
    if (!rc && ::fsync(fd) != 0)
        rc = errorFromErrno(errno, kWriteFault);
    ::close(fd);
    if (!rc && ::rename(temporary.c_str(), packagePath.c_str()) != 0)
        rc = errorFromErrno(errno, kWriteFault);
    // On failure the temporary file is removed and packagePath is not touched.
    if (rc)
        ::unlink(temporary.c_str());
    else
        syncFolder(packagePath);
    return rc;
}

std::string_view productPublisherCertificate()
{
    return ZAVOLY_PUBLISHER_CERTIFICATE;
}

int startInstaller(const std::string& packagePath, const std::string& installerCommand)
{
    if (packagePath.empty())
        return kInvalidParameter;
    // With a command, the program is spawned directly with the path as its one argument, reaped in
    // the background, and 0 is returned once it started.
    if (!installerCommand.empty()) {
        pid_t pid = 0;
        if (int error = spawn({installerCommand, packagePath}, &pid))
            return errorFromErrno(error, kOpenFailed);
        reapLater(pid);
        return 0;
    }
    int spawnError = 0;
    int rc = runOpener({"gio", "open", packagePath}, &spawnError);
    // xdg-open is tried only when gio could not be found; any other gio result is returned as it
    // is.
    if (spawnError == ENOENT)
        rc = runOpener({"xdg-open", packagePath}, &spawnError);
    return rc;
}
