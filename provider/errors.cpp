/*
 * Maps errno values onto the provider's result codes, grouping missing-path, permission-like,
 * already-exists, out-of-space and memory errors; every other value returns the caller's fallback.
 */
#include "provider/errors.h"

#include <cerrno>

int errorFromErrno(int error, int fallback)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return providerError::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ELOOP:
        return providerError::kAccessDenied;
    case EEXIST:
        return providerError::kFileExists;
    case ENOSPC:
    case EDQUOT:
        return providerError::kDiskFull;
    case ENOMEM:
        return providerError::kNotEnoughMemory;
    default:
        return fallback;
    }
}
