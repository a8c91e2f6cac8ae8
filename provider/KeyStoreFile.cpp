// Key containers as files: $XDG_DATA_HOME/zavoly/keys/<container>.key (PKCS #8 PEM, mode 0600,
// in a folder of mode 0700). A new container is written to a temporary file and linked into place,
// so it appears whole or not at all and an existing one is never replaced.
#include "provider/KeyStore.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "core/UserFolders.h"
#include "core/oxText.h"
#include "provider/errors.h"

using namespace providerError;

namespace {

// The largest container keyStoreLoad reads. A bigger file is reported as holding no usable key.
constexpr size_t kMaxContainerBytes = 64 * 1024;

// Accepts 1 to 64 ASCII letters, digits, '-', '_' and '.', not starting with '.'. Such a name
// holds no '/' and cannot be "." or "..", so it maps straight to one file name in the store
// folder.
bool validName(std::u16string_view name)
{
    if (name.empty() || name.size() > 64 || name.front() == u'.')
        return false;
    for (char16_t c : name) {
        bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
                  c == u'_' || c == u'.';
        if (!ok)
            return false;
    }
    return true;
}

// Empty when the user has no data folder; callers report that as a store failure.
std::string storeFolder()
{
    std::string base = userDataFolder();
    return base.empty() ? base : base + "/keys";
}

// A container never holds an encrypted key; never ask anyone for a pass phrase.
int noPassphrase(char*, int, int, void*) { return 0; }

// Retries after EINTR and keeps going after short writes. A write of zero bytes or any other error
// returns false.
bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The container's file, or the reason there is none: 87 for a name that cannot name a container,
// a store failure when the user has no data folder.
int containerFile(std::u16string_view container, std::string& path)
{
    if (!validName(container))
        return kInvalidParameter;
    path = keyStorePath(container);
    return path.empty() ? kKeystoreFailure : 0;
}

}  // namespace

std::string keyStorePath(std::u16string_view container)
{
    std::string folder = storeFolder();
    if (!validName(container) || folder.empty())
        return {};
    return folder + "/" + narrowFromWide(container) + ".key";
}

int keyStoreCreate(std::u16string_view container)
{
    std::string path;
    if (int rc = containerFile(container, path))
        return rc;
    std::string folder = storeFolder();
    // errno is cleared so that a folder failure which sets none maps to kKeystoreFailure, not to a
    // leftover errno.
    errno = 0;
    if (!makePrivateFolder(folder, userDataFolder()))
        return errno ? errorFromErrno(errno, kKeystoreFailure) : kKeystoreFailure;
    // Checked before the costly key generation; when two creators race, the link below still
    // decides.
    if (::access(path.c_str(), F_OK) == 0)
        return kKeysetExists;

    EVP_PKEY* key = EVP_RSA_gen(kUserKeyBits);
    if (!key)
        return kKeystoreFailure;
    BIO* memory = BIO_new(BIO_s_mem());
    // The key is encoded unencrypted into memory and freed right after encoding; only the PEM
    // bytes live on.
    bool encoded = memory && PEM_write_bio_PrivateKey(memory, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    EVP_PKEY_free(key);
    char* pem = nullptr;
    long pemSize = encoded ? BIO_get_mem_data(memory, &pem) : 0;
    if (!encoded || pemSize <= 0) {
        BIO_free(memory);
        return kKeystoreFailure;
    }

    std::string temporary = folder + "/.new-XXXXXX";
    // The temporary file sits in the same folder, so the link below stays within one file system.
    int fd = ::mkstemp(temporary.data());  // mode 0600
    int rc = fd < 0 ? errorFromErrno(errno, kKeystoreFailure) : 0;
    if (!rc && (!writeAll(fd, pem, static_cast<size_t>(pemSize)) || ::fsync(fd) != 0))
        rc = errorFromErrno(errno, kKeystoreFailure);
    // The PEM copy is wiped from memory whether or not the write succeeded.
    OPENSSL_cleanse(pem, static_cast<size_t>(pemSize));
    BIO_free(memory);
    if (fd >= 0)
        ::close(fd);
    // link fails with EEXIST rather than replacing, so a container created meanwhile is kept and
    // reported as existing.
    if (!rc && ::link(temporary.c_str(), path.c_str()) != 0)
        rc = errno == EEXIST ? kKeysetExists : errorFromErrno(errno, kKeystoreFailure);
    // The temporary name is removed once created, in every case; on success the container's name
    // still links to the data.
    if (fd >= 0)
        ::unlink(temporary.c_str());
    // Syncing the folder makes the new entry itself durable, not just the file's bytes.
    if (!rc) {
        int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return rc;
}

int keyStoreRemove(std::u16string_view container)
{
    std::string path;
    if (int rc = containerFile(container, path))
        return rc;
    if (::unlink(path.c_str()) != 0)
        return errno == ENOENT ? kBadKeyset : errorFromErrno(errno, kKeystoreFailure);
    return 0;
}

int keyStoreLoad(std::u16string_view container, EVP_PKEY** key)
{
    *key = nullptr;
    std::string path;
    if (int rc = containerFile(container, path))
        return rc;
    // O_NOFOLLOW refuses a symbolic link at the container's path.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT ? kBadKeyset : errorFromErrno(errno, kKeystoreFailure);
    std::string bytes;
    char block[4096];
    ssize_t n = 0;
    // Reads to end of file, retrying after EINTR, and stops once more than kMaxContainerBytes is
    // held, so at most one extra 4096-byte block is read.
    while (bytes.size() <= kMaxContainerBytes && ((n = ::read(fd, block, sizeof block)) > 0 || (n < 0 && errno == EINTR)))
        if (n > 0)
            bytes.append(block, static_cast<size_t>(n));
    ::close(fd);
    if (n < 0)
        return errorFromErrno(errno, kKeystoreFailure);
    if (bytes.size() > kMaxContainerBytes)
        return kNoKey;

    BIO* memory = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
    EVP_PKEY* loaded = memory ? PEM_read_bio_PrivateKey(memory, nullptr, noPassphrase, nullptr) : nullptr;
    BIO_free(memory);
    // The PEM text is wiped once parsed, whatever the result.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    // An unparsable file, an encrypted key (noPassphrase supplies none) or a key of another type
    // all give kNoKey.
    if (!loaded || EVP_PKEY_get_base_id(loaded) != EVP_PKEY_RSA) {
        EVP_PKEY_free(loaded);
        return kNoKey;
    }
    *key = loaded;
    return 0;
}
