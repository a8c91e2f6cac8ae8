/*
 * Proves the user's identity to the provider with an RSA key from the key store. The public key
 * travels in each query as URL-encoded base64 of its DER form. The answer is XML whose root holds
 * base64 text of a cipher, which decryptWithUserKey opens with the private key before the
 * plaintext is parsed as a second document. request runs one exchange and, when a document is
 * wanted, decodes, decrypts and parses it. provision and report build on it; provision creates a
 * key when exporting fails and writes the records under the caller's lock.
 */
#include "provider/zavolyAuth.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <libxml/parser.h>

#include "core/Config.h"
#include "core/oxText.h"
#include "provider/KeyStore.h"
#include "provider/base64.h"
#include "provider/errors.h"
#include "provider/http.h"
#include "provider/productSettings.h"

using namespace providerError;

namespace {

// Deleters that let unique_ptr free OpenSSL keys, contexts and libxml2 documents on every early
// return.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct DocFree {
    void operator()(xmlDoc* document) const { xmlFreeDoc(document); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;

// The base64 text of the outer answer's first child, decoded; 87 when the answer has none.
int decodeOuter(xmlDocPtr outer, std::vector<unsigned char>& bytes)
{
    xmlNodePtr root = outer ? xmlDocGetRootElement(outer) : nullptr;
    xmlNodePtr text = root ? root->children : nullptr;
    if (!text || text->type != XML_TEXT_NODE || !text->content)
        return kInvalidParameter;
    const char* base64 = reinterpret_cast<const char*>(text->content);
    uint32_t length = static_cast<uint32_t>(std::strlen(base64));
    uint32_t size = 0;
    // A first call with no buffer only measures; any code other than kBufferTooSmall, success
    // included, is returned with bytes left untouched.
    int rc = base64Decode(base64, length, nullptr, &size);
    if (rc != kBufferTooSmall)
        return rc;
    try {
        bytes.resize(size + 1);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    rc = base64Decode(base64, length, bytes.data(), &size);
    bytes.resize(size);
    return rc;
}

xmlNodePtr childText(xmlNodePtr element)
{
    xmlNodePtr child = element ? element->children : nullptr;
    return child && child->type == XML_TEXT_NODE ? child : nullptr;
}

}  // namespace

zavolyAuth::zavolyAuth(const char16_t* container, const char16_t* host, uint16_t port, const char16_t* path)
    : container_(container), host_(host), path_(path), port_(port)
{
}

zavolyAuth::~zavolyAuth() = default;

int zavolyAuth::removeKey() { return keyStoreRemove(container_.view()); }

int zavolyAuth::createKey() { return keyStoreCreate(container_.view()); }

int zavolyAuth::exportPublicKey(oxBlob& pki)
{
    EVP_PKEY* raw = nullptr;
    int rc = keyStoreLoad(container_.view(), &raw);
    if (rc)
        return rc;
    std::unique_ptr<EVP_PKEY, KeyFree> key(raw);
    unsigned char* der = nullptr;
    int derLength = i2d_PUBKEY(key.get(), &der);
    if (derLength <= 0)
        return kNoKey;
    uint32_t length = 0;
    base64Encode(der, static_cast<uint32_t>(derLength), nullptr, &length);
    std::string base64(length + 1, '\0');
    rc = base64Encode(der, static_cast<uint32_t>(derLength), base64.data(), &length);
    OPENSSL_free(der);
    if (rc)
        return rc;
    base64.resize(length);
    // urlEncode can triple each character and adds a zero, so the blob needs 3 * length + 1 bytes:
    // a 294-byte DER gives 392 base64 characters and 1177 bytes.
    unsigned char* out = pki.lock(length * 3 + 1);
    if (!out || pki.size() < length * 3 + 1) {
        pki.unlock();
        return kNotEnoughMemory;
    }
    urlEncode(base64.c_str(), reinterpret_cast<char*>(out));
    pki.unlock();
    return 0;
}

int zavolyAuth::request(const char16_t* host, uint16_t port, const char16_t* path, const char16_t* container,
                        oxBlob& pki, const char16_t* extra, xmlDocPtr* inner)
{
    // Cleared first so that every error return leaves the caller with no document.
    if (inner)
        *inner = nullptr;
    const char* pkiText = pki.size() ? reinterpret_cast<const char*>(pki.data()) : "";
    // The pki text goes into the query through %hs, so the blob must hold a zero within its size;
    // an empty blob sends an empty pki.
    if (pki.size() && std::memchr(pkiText, 0, pki.size()) == nullptr)
        return kInvalidParameter;
    HttpSession* session = nullptr;
    int rc = httpOpen(host, port, &session);
    if (rc)
        return rc;
    // extra is appended as given, after its own "&", without encoding.
    oxStr query = extra ? oxStr::format(u"%s?ver=%s&pki=%hs&%s", path, ZAVOLY_FILE_VERSION, pkiText, extra)
                        : oxStr::format(u"%s?ver=%s&pki=%hs", path, ZAVOLY_FILE_VERSION, pkiText);
    xmlDocPtr received = nullptr;
    rc = httpGetXml(query.text(), u"GET", session, &received);
    httpClose(session);
    DocPtr outer(received);
    // Without inner the exchange ends once the answer is in, which is how report uses it. With
    // inner, an outer body that was not well-formed (0 and no document) reaches decodeOuter and
    // gives 87.
    if (rc || !inner)
        return rc;

    std::vector<unsigned char> cipher;
    rc = decodeOuter(outer.get(), cipher);
    if (rc)
        return rc;
    std::string plain;
    rc = decryptWithUserKey(container, cipher.data(), static_cast<uint32_t>(cipher.size()), plain);
    if (rc)
        return rc;
    return readAnswer(plain, inner);
}

int zavolyAuth::provision(_sipserveraccount_t& account, ZavolyServiceList& services, _versioninfo_t* version,
                          oxLockBase* recordsLock)
{
    oxBlob pki;
    int newKey = 0;
    // Any export failure, not only a missing key, leads to createKey and a second export; newKey
    // records that this call made the key.
    int rc = exportPublicKey(pki);
    if (rc) {
        rc = createKey();
        if (!rc)
            rc = exportPublicKey(pki);
        if (rc)
            return rc;
        newKey = 1;
    }

    xmlDocPtr received = nullptr;
    rc = request(host_.text(), port_, path_.text(), container_.text(), pki, nullptr, &received);
    DocPtr inner(received);
    if (rc)
        return rc;
    // rc 0 with no inner document, from a plaintext that was not well-formed, also ends as
    // kNotFound.
    xmlNodePtr response = inner ? findNode(xmlDocGetRootElement(inner.get()), u"response") : nullptr;
    xmlNodePtr result = response ? findNode(response, u"result") : nullptr;
    if (!result)
        return kNotFound;  // nothing says the answer is good: nothing is taken from it
    xmlNodePtr resultText = childText(result);
    // Exact comparison: surrounding whitespace or a split into several text nodes makes the answer
    // fail.
    if (!resultText || !resultText->content || std::strcmp(reinterpret_cast<const char*>(resultText->content), "success") != 0)
        return kNotFound;

    xmlNodePtr user = findNode(response, u"user");
    xmlNodePtr win = findNode(response, u"win_client");
    // Taken only after the exchange and parsing, and held until return while the records are
    // written.
    oxAutoLock hold(recordsLock);
    if (user)
        parseServiceAccount(user, account, services);
    if (win && version) {
        parseVersionInfo(win, *version);
        version->new_key = newKey;
    }
    return 0;
}

int zavolyAuth::report(const char16_t* extra)
{
    oxBlob pki;
    int rc = exportPublicKey(pki);
    if (rc)
        return rc;
    return request(host_.text(), port_, path_.text(), container_.text(), pki, extra, nullptr);
}

int decryptWithUserKey(const char16_t* container, unsigned char* bytes, uint32_t length, std::string& plaintext)
{
    plaintext.clear();
    EVP_PKEY* raw = nullptr;
    int rc = keyStoreLoad(wideView(container), &raw);
    if (rc)
        return rc;
    std::unique_ptr<EVP_PKEY, KeyFree> key(raw);
    // The key is loaded first, so an empty cipher still fails without a key; with one it gives 0
    // and an empty plaintext.
    if (length == 0)
        return 0;
    if (!bytes)
        return kInvalidParameter;
    // This reversal and the per-block one below together pass each block to RSA in its original
    // byte order, but take the blocks last first. For 512 bytes and k 256, original bytes 256..511
    // are decrypted before 0..255. The caller's buffer stays reversed.
    reverseBytes(bytes, length);
    size_t k = static_cast<size_t>(EVP_PKEY_get_size(key.get()));
    // k is the key's size in bytes, 256 for a 2048-bit key; a 300-byte cipher then gives kBadData.
    if (k == 0 || length % k != 0)
        return kBadData;

    std::unique_ptr<EVP_PKEY_CTX, ContextFree> context(EVP_PKEY_CTX_new(key.get(), nullptr));
    if (!context || EVP_PKEY_decrypt_init(context.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) <= 0)
        return kKeystoreFailure;
    std::vector<unsigned char> block(k);
    std::vector<unsigned char> clear(k);
    std::string out;
    for (size_t offset = 0; offset < length; offset += k) {
        // The block as stored is a little-endian number; the RSA primitive takes big-endian.
        for (size_t i = 0; i < k; ++i)
            block[i] = bytes[offset + k - 1 - i];
        // Reset for every block, because EVP_PKEY_decrypt replaces it with the length it wrote.
        size_t clearLength = clear.size();
        if (EVP_PKEY_decrypt(context.get(), clear.data(), &clearLength, block.data(), k) <= 0)
            return kBadData;
        out.append(reinterpret_cast<const char*>(clear.data()), clearLength);
    }
    OPENSSL_cleanse(clear.data(), clear.size());
    // Swapped in only at the end, so plaintext stays empty on every failure.
    plaintext.swap(out);
    return 0;
}
