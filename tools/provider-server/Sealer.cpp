/*
 * Converts between base64 and bytes with OpenSSL's EVP block codecs, reads an RSA public key from
 * base64 DER, and encrypts a document to that key in PKCS#1 v1.5 blocks. ContextFree lets a
 * unique_ptr free the encryption context on every return path.
 */
#include "Sealer.h"

#include <vector>

#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace {

struct ContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};

}  // namespace

std::string base64Of(const std::string& bytes)
{
    // Four characters for every three bytes rounded up, plus one for the NUL that EVP_EncodeBlock
    // writes: 5 bytes need 8 characters and a 9-byte buffer.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

std::string pkiBytes(const std::string& base64)
{
    // EVP_DecodeBlock needs whole four-character groups, so any other length is rejected.
    if (base64.empty() || base64.size() % 4 != 0)
        return {};
    std::string out(base64.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(base64.data()), static_cast<int>(base64.size()));
    if (n < 0)
        return {};
    // EVP_DecodeBlock counts padded positions as zero bytes: "QQ==" decodes to 3 bytes, and
    // trimming 2 leaves the 1 real byte.
    size_t padding = base64.ends_with("==") ? 2 : base64.ends_with('=') ? 1 : 0;
    out.resize(static_cast<size_t>(n) - padding);
    return out;
}

PublicKey publicKeyFromPki(const std::string& base64)
{
    std::string der = pkiBytes(base64);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    // key owns the d2i result; a key that is not RSA is dropped to null.
    PublicKey key(der.empty() ? nullptr : d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
    if (key && EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
        key.reset();
    return key;
}

std::string seal(EVP_PKEY* key, const std::string& document, size_t* blockCount)
{
    std::unique_ptr<EVP_PKEY_CTX, ContextFree> context(EVP_PKEY_CTX_new(key, nullptr));
    if (!context || EVP_PKEY_encrypt_init(context.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0)
        return {};
    size_t k = static_cast<size_t>(EVP_PKEY_get_size(key));
    // PKCS#1 v1.5 padding takes 11 bytes, so a 2048-bit key (k = 256) carries 245 document bytes
    // per block; a 500-byte document needs 3 blocks.
    size_t chunk = k - 11;
    std::vector<std::string> blocks;
    for (size_t offset = 0; offset < document.size(); offset += chunk) {
        std::string block(k, '\0');
        size_t length = k;
        const auto* in = reinterpret_cast<const unsigned char*>(document.data() + offset);
        if (EVP_PKEY_encrypt(context.get(), reinterpret_cast<unsigned char*>(block.data()), &length, in,
                             std::min(chunk, document.size() - offset)) <= 0 || length != k)
            return {};
        blocks.push_back(std::move(block));
    }
    std::string cipher;
    // The blocks are joined last first.
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
        cipher += *it;
    if (blockCount)
        *blockCount = blocks.size();
    return base64Of(cipher);
}
