// The provider's side of the user key: reading the sent public key and encrypting answers to it.
#pragma once

#include <memory>
#include <string>

#include <openssl/evp.h>

struct PublicKeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using PublicKey = std::unique_ptr<EVP_PKEY, PublicKeyFree>;

// The key of a pki text (base64 of a DER SubjectPublicKeyInfo holding an RSA key); null otherwise.
PublicKey publicKeyFromPki(const std::string& base64);
// The DER bytes behind a pki text (the key's identity); empty when it is not base64.
std::string pkiBytes(const std::string& base64);

// Encrypts `document` with RSAES-PKCS1-v1_5 in chunks of at most k - 11 bytes, writes the
// k-byte blocks last chunk first, and returns them as base64 without line breaks. Empty on failure.
std::string seal(EVP_PKEY* key, const std::string& document, size_t* blockCount = nullptr);

std::string base64Of(const std::string& bytes);
