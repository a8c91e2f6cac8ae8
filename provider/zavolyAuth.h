// zavolyAuth: the exchanges with the provider web service that prove who the user is with the
// user key: provisioning (account, credit, services, version), status reports, key removal.
#pragma once

#include <cstdint>
#include <string>

#include <libxml/tree.h>

#include "core/oxBlob.h"
#include "core/oxLock.h"
#include "core/oxStr.h"
#include "core/records.h"
#include "provider/answers.h"
#include "provider/records.h"

class zavolyAuth {
public:
    zavolyAuth(const char16_t* container, const char16_t* host, uint16_t port, const char16_t* path);
    virtual ~zavolyAuth();
    zavolyAuth(const zavolyAuth&) = delete;
    zavolyAuth& operator=(const zavolyAuth&) = delete;

    int removeKey();
    int createKey();
    // Fills the blob with the pki text: zero-terminated, URL-encoded base64 of the public key's
    // DER SubjectPublicKeyInfo.
    int exportPublicKey(oxBlob& pki);

    // One exchange: "<path>?ver=<version>&pki=<pki>[&<extra>]". With `inner`, the answer's
    // encrypted document is decoded, decrypted with the user key and parsed into *inner (null when
    // it is not well-formed XML; the caller frees it).
    static int request(const char16_t* host, uint16_t port, const char16_t* path, const char16_t* container,
                       oxBlob& pki, const char16_t* extra, xmlDocPtr* inner);

    // Creates the key when there is none, asks the service, and on a "success" answer fills the
    // records (version may be null); 1168, with nothing changed, for an answer without a response,
    // a result, or a result other than "success". The exchange runs without `recordsLock`; it is held only
    // while the records are written, so a reader on another thread never waits for the network.
    int provision(_sipserveraccount_t& account, ZavolyServiceList& services, _versioninfo_t* version,
                  oxLockBase* recordsLock = nullptr);
    // Sends a status report ("sipstatus=%d"); the answer is not read. Never creates a key.
    int report(const char16_t* extra);

private:
    oxStr container_;
    oxStr host_;
    oxStr path_;
    uint16_t port_;
};

// Decrypts a provider cipher text with the container's private key. `bytes` are reversed in place
// and read as little-endian blocks of the key's length. 0 with the plaintext, or an error with
// none: 0x80090005 when the length is not a multiple of the block or a block does not decrypt.
int decryptWithUserKey(const char16_t* container, unsigned char* bytes, uint32_t length, std::string& plaintext);
