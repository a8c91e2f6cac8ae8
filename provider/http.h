// Blocking HTTP for the provider exchanges: a session bound to one host and port, one request at
// a time, the body pulled in chunks. Plain HTTP, or HTTPS with the server's certificate verified;
// the HTTP status is never looked at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <libxml/tree.h>

inline constexpr const char* kHttpUserAgent = "ZAVOLY WinHTTP/1.0";
// The system's trust store, as OpenSSL finds certificates by their hashed names.
inline constexpr const char* kSystemCaFolder = "/etc/ssl/certs";

// Bounds that keep a dead or hostile server from holding a thread or memory for ever.
struct HttpLimits {
    long connectSeconds = 60;      // to establish the connection
    long idleSeconds = 30;         // without a single byte received
    long answerSeconds = 300;      // a whole XML answer (downloads have no overall bound)
    size_t maxXmlBody = 1 << 20;   // bytes of an XML answer, checked as they arrive; more gives 14
};
HttpLimits httpLimits();
void setHttpLimits(const HttpLimits& limits);

struct HttpSession;
struct HttpRequest;

// 0 and a new session in *session, or an error code (87 for a null or unusable host). A host
// written "https://name" is reached over TLS, its certificate verified against the system's trust
// store and the provider endpoint's CA file; a failed verification is a transport error (12175).
int httpOpen(const char16_t* host, uint16_t port, HttpSession** session);
// Closes the session (null is allowed). Always 0.
int httpClose(HttpSession* session);

// Sends one request without body for `path` (with its query) and waits until the response headers
// are in. `acceptTypes` (null-terminated list, may be null) becomes the Accept header.
int httpSendRequest(HttpSession* session, const char16_t* verb, const char16_t* path,
                    const char* const* acceptTypes, HttpRequest** request);
void httpCloseRequest(HttpRequest* request);

// The value of response header `name` (case-insensitive); 12150 when the answer has none.
int httpQueryHeader(HttpRequest* request, const char* name, std::string& out);
// The next piece of the body; empty at its end. A transport failure gives its code.
int httpReadChunk(HttpRequest* request, std::string& out);

// One request whose answer must be XML: 13 when Content-Type does not contain "text/xml" or the
// answer carries a document type declaration; a body that is not well-formed gives 0 and no
// document. A body beyond HttpLimits::maxXmlBody is refused (14) as it arrives, and a transfer
// coding other than chunked (which the client never asks for) gives 12152. The caller frees
// *document with xmlFreeDoc.
int httpGetXml(const char16_t* path, const char16_t* verb, HttpSession* session, xmlDocPtr* document);

// Parses an answer held in memory without network access. A document that declares its own type
// (where entities would be declared) is refused with 13 before any declaration is read; one that
// is not well-formed gives 0 and no document.
int readAnswer(std::string_view bytes, xmlDocPtr* document);

// Called after each piece written with the announced total (0 when unknown) and that piece's size;
// a non-zero answer stops the download with that value as the result.
using HttpProgress = std::function<int(uint64_t total, uint64_t written)>;
// Fetches `path` from the provider host into `file` (replaced). The partial file stays on failure.
int httpDownload(const char16_t* file, const char16_t* path, const HttpProgress& progress);

// Form encoding of narrow text into `destination`, which holds 3 * strlen(text) + 1 bytes.
void urlEncode(const char* text, char* destination);
std::string urlEncode(std::string_view text);
