// Result codes of the provider client. 0 is success; the others keep the numbers the rest of the
// program knows: the general error numbers, the HTTP transport's 12xxx codes and the key store's
// 0x8009xxxx codes.
#pragma once

#include <cstdint>

namespace providerError {
constexpr int kPathNotFound = 3;
constexpr int kAccessDenied = 5;
constexpr int kNotEnoughMemory = 8;
constexpr int kInvalidData = 13;
constexpr int kOutOfMemory = 14;
constexpr int kWriteFault = 29;
constexpr int kFileExists = 80;
constexpr int kInvalidParameter = 87;
constexpr int kOpenFailed = 110;
constexpr int kDiskFull = 112;
constexpr int kBufferTooSmall = 122;
constexpr int kNotFound = 1168;

constexpr int kHttpTimeout = 12002;
constexpr int kHttpInternal = 12004;
constexpr int kHttpInvalidUrl = 12005;
constexpr int kHttpNameNotResolved = 12007;
constexpr int kHttpCancelled = 12017;
constexpr int kHttpIncorrectHandleState = 12019;
constexpr int kHttpCannotConnect = 12029;
constexpr int kHttpConnectionError = 12030;
constexpr int kHttpHeaderNotFound = 12150;
constexpr int kHttpInvalidServerResponse = 12152;
constexpr int kHttpSecureChannelError = 12157;
constexpr int kHttpSecureFailure = 12175;  // the server's certificate was not accepted

constexpr int kBadData = static_cast<int>(0x80090005u);    // cipher text the key cannot take
constexpr int kBadKeyset = static_cast<int>(0x80090016u);  // no such key container
constexpr int kNoKey = static_cast<int>(0x8009000Du);      // container without a usable key
constexpr int kKeysetExists = static_cast<int>(0x8009000Fu);
constexpr int kKeystoreFailure = static_cast<int>(0x80090020u);  // the store failed otherwise
}  // namespace providerError

// The result code for a failed file operation's errno; `fallback` for errors without their own.
int errorFromErrno(int error, int fallback);
