// The HTTP client over libcurl. A request is driven through a multi handle so that the caller can
// pull the answer piece by piece on its own thread; nothing runs in the background.
#include "provider/http.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <climits>
#include <unistd.h>
#include <utility>
#include <vector>

#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include "core/oxText.h"
#include "provider/ProviderEndpoint.h"
#include "provider/errors.h"

using namespace providerError;

// Holds one connection target and a reusable easy handle driven through its own multi handle. At
// most one request runs at a time, tracked so that closing the session also closes it.
struct HttpSession {
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    std::string origin;  // "http://host:port" or "https://host:port"
    bool secure = false;
    // Set by sendRequest and cleared by httpCloseRequest; while it is non-null, another send fails
    // with the incorrect-handle-state code.
    HttpRequest* active = nullptr;
};

// The libcurl callbacks fill this state while pump drives the transfer. The reader drains pending,
// and the flags and result decide the code reported once no bytes remain.
struct HttpRequest {
    HttpSession* session = nullptr;
    curl_slist* sendHeaders = nullptr;
    std::vector<std::pair<std::string, std::string>> headers;  // of the last response block
    // Holds the code from the latest status line; "HTTP/1.1 404 Not Found" gives 404.
    long status = 0;
    // Set at the blank line ending a final (200 or above) header block, or on the first body
    // bytes; sendRequest pumps until this is set or the transfer ends.
    bool headersDone = false;
    std::string pending;  // body bytes received and not yet read
    size_t bodyLimit = 0;  // bytes of body this request may take in all (0: no bound)
    // The running body total, checked against bodyLimit before each append.
    size_t received = 0;
    bool paused = false;  // the transfer waits until the reader takes what is pending
    bool tooLarge = false;
    bool unaskedEncoding = false;
    bool outOfMemory = false;
    bool finished = false;
    CURLcode result = CURLE_OK;
};

namespace {

// Guards currentLimits, which any thread may read or replace. Each request copies the limits when
// it is sent, so a change affects only later requests.
std::mutex limitsMutex;
HttpLimits currentLimits;

// Body bytes held for the reader before the transfer is paused.
constexpr size_t kMaxPending = 256 * 1024;

void initCurl()
{
    static std::once_flag once;
    // libcurl's global initialisation must finish once before any handle is made, so call_once
    // runs it on the first httpOpen, even when several threads race.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Translates libcurl results into the transport's codes; every code not listed becomes the
// internal error.
int errorFromCurl(CURLcode code)
{
    switch (code) {
    case CURLE_OK:
        return 0;
    case CURLE_OUT_OF_MEMORY:
        return kOutOfMemory;
    case CURLE_OPERATION_TIMEDOUT:
        return kHttpTimeout;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return kHttpInvalidUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return kHttpNameNotResolved;
    case CURLE_COULDNT_CONNECT:
        return kHttpCannotConnect;
    case CURLE_ABORTED_BY_CALLBACK:
        return kHttpCancelled;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_GOT_NOTHING:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_TOO_MANY_REDIRECTS:
        return kHttpInvalidServerResponse;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
        return kHttpConnectionError;
    case CURLE_SSL_CONNECT_ERROR:
        return kHttpSecureChannelError;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
        return kHttpSecureFailure;
    default:
        return kHttpInternal;
    }
}

// Narrow ASCII of a wide text, or empty when it holds anything else.
std::string asciiOf(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Characters from 1 to 0x7E pass; a NUL or anything above 0x7E empties the whole result, so
    // callers see such input as empty.
    for (char16_t c : text) {
        if (c == 0 || c > 0x7E)
            return {};
        out.push_back(static_cast<char>(c));
    }
    return out;
}

bool validHost(const std::string& host)
{
    if (host.empty())
        return false;
    // Allows letters, digits, dots, hyphens, underscores and colons; httpOpen treats any colon as
    // the mark of an IPv6 literal.
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == ':' || c == '_';
    });
}

// The path as sent: printable ASCII without spaces or fragment marks, always from the root.
bool requestPath(const char16_t* path, std::string& out)
{
    std::u16string_view view = wideView(path);
    out = asciiOf(view);
    // A size mismatch means asciiOf rejected the text. An empty path passes and becomes "/", and
    // "index" becomes "/index".
    if (out.size() != view.size() || out.find_first_of(" #") != std::string::npos)
        return false;
    if (out.empty() || out.front() != '/')
        out.insert(out.begin(), '/');
    return true;
}

bool sameNameIgnoringCase(std::string_view a, std::string_view b)
{
    // Case folding covers ASCII only, adding 32 to A–Z.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
           });
}

std::string_view trimmed(std::string_view text)
{
    // Trailing CR and LF are removed as well, because header lines reach the callback with their
    // line ending.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

size_t onHeader(char* data, size_t size, size_t count, void* context)
{
    auto* request = static_cast<HttpRequest*>(context);
    std::string_view line(data, size * count);
    try {
        // Each status line starts a new header block, as after a redirect or a 1xx answer, so
        // earlier headers are dropped. Without a space the status is 0.
        if (line.starts_with("HTTP/")) {
            request->headers.clear();
            request->headersDone = false;
            size_t space = line.find(' ');
            request->status = space == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
        } else if (trimmed(line).empty()) {
            // Interim 1xx blocks also end with a blank line; only a final status marks the headers
            // done, so pump keeps going past "100 Continue".
            if (request->status >= 200)
                request->headersDone = true;
        } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
            std::string_view name = trimmed(line.substr(0, colon));
            std::string_view value = trimmed(line.substr(colon + 1));
            // We never ask for a compressed transfer coding; one that comes anyway could inflate
            // a small answer without bound before any of it reaches us.
            if (sameNameIgnoringCase(name, "Transfer-Encoding") && !sameNameIgnoringCase(value, "chunked") &&
                !sameNameIgnoringCase(value, "identity")) {
                request->unaskedEncoding = true;
                // Returning a count other than the one given aborts the transfer inside libcurl;
                // the flag lets resultOf report this as an invalid server response.
                return 0;
            }
            // Lines without a colon are ignored.
            request->headers.emplace_back(std::string(name), std::string(value));
        }
    } catch (const std::bad_alloc&) {
        // Exceptions cannot cross back into libcurl's C code, so an allocation failure is recorded
        // and the transfer aborted.
        request->outOfMemory = true;
        return 0;
    }
    return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* context)
{
    auto* request = static_cast<HttpRequest*>(context);
    // Body bytes mean the headers are over, even when no blank line was seen.
    request->headersDone = true;
    const size_t n = size * count;
    // Once kMaxPending bytes wait unread, this chunk is refused with a pause. libcurl holds it and
    // offers it again after curl_easy_pause resumes, so it is not counted yet.
    if (request->pending.size() >= kMaxPending) {
        request->paused = true;
        return CURL_WRITEFUNC_PAUSE;  // delivered again once the reader has taken the rest
    }
    // received never exceeds bodyLimit here, so the subtraction cannot wrap. With a limit of 100,
    // 90 received and a 20-byte chunk, the transfer aborts as too large; a limit of 0 skips the
    // check.
    if (request->bodyLimit && n > request->bodyLimit - request->received) {
        request->tooLarge = true;
        return 0;
    }
    request->received += n;
    try {
        request->pending.append(data, n);
    } catch (const std::bad_alloc&) {
        request->outOfMemory = true;
        return 0;
    }
    return size * count;
}

// Drives the transfer until `ready` holds or it has ended.
template <typename Ready>
void pump(HttpRequest* request, Ready ready)
{
    CURLM* multi = request->session->multi;
    while (!ready() && !request->finished) {
        int running = 0;
        // A failure of the multi handle ends the request and is reported as out of memory.
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            request->finished = true;
            request->result = CURLE_OUT_OF_MEMORY;
            break;
        }
        int queued = 0;
        // Drains every queued message; the multi handle holds only this session's easy handle, so
        // a DONE message belongs to this request.
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                request->finished = true;
                request->result = message->data.result;
            }
        }
        // Checking again before waiting keeps a condition met by this perform from costing a poll
        // of up to one second.
        if (ready() || request->finished)
            break;
        // Waits up to 1000 ms for socket activity; the next perform also handles timeouts and
        // resumed transfers.
        curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
}

int resultOf(const HttpRequest* request)
{
    // The callback flags take precedence because libcurl reports their aborts only as a generic
    // write failure.
    if (request->outOfMemory || request->tooLarge)
        return kOutOfMemory;
    if (request->unaskedEncoding)
        return kHttpInvalidServerResponse;
    return errorFromCurl(request->result);
}

}  // namespace

HttpLimits httpLimits()
{
    std::lock_guard<std::mutex> hold(limitsMutex);
    return currentLimits;
}

void setHttpLimits(const HttpLimits& limits)
{
    std::lock_guard<std::mutex> hold(limitsMutex);
    currentLimits = limits;
}

int httpOpen(const char16_t* host, uint16_t port, HttpSession** session)
{
    if (!session)
        return kInvalidParameter;
    *session = nullptr;
    std::string name = asciiOf(wideView(host));
    bool secure = false;
    if (name.starts_with("https://")) {
        secure = true;
        name.erase(0, 8);
    } else if (name.starts_with("http://")) {
        name.erase(0, 7);
    }
    if (!validHost(name) || port == 0)
        return kInvalidParameter;
    initCurl();
    // The nothrow form turns an allocation failure into an error code instead of an exception.
    auto* created = new (std::nothrow) HttpSession;
    if (!created)
        return kOutOfMemory;
    created->multi = curl_multi_init();
    created->easy = curl_easy_init();
    // httpClose accepts a session in which either handle is null.
    if (!created->multi || !created->easy) {
        httpClose(created);
        return kHttpInternal;
    }
    bool literal6 = name.find(':') != std::string::npos;
    created->secure = secure;
    created->origin = (secure ? "https://" : "http://") + (literal6 ? "[" + name + "]" : name) + ":" + std::to_string(port);
    *session = created;
    return 0;
}

int httpClose(HttpSession* session)
{
    if (!session)
        return 0;
    // A request still open is removed from the multi handle before its handles are freed.
    if (session->active)
        httpCloseRequest(session->active);
    if (session->easy)
        curl_easy_cleanup(session->easy);
    if (session->multi)
        curl_multi_cleanup(session->multi);
    delete session;
    return 0;
}

namespace {

// `answerSeconds` bounds the whole exchange (0: no bound), `bodyLimit` the bytes of its body.
int sendRequest(HttpSession* session, const char16_t* verb, const char16_t* path, const char* const* acceptTypes,
                long answerSeconds, size_t bodyLimit, HttpRequest** request)
{
    if (!session || !request)
        return kInvalidParameter;
    *request = nullptr;
    // The session's single easy handle allows only one request at a time.
    if (session->active)
        return kHttpIncorrectHandleState;
    std::string method = asciiOf(wideView(verb));
    // The method must be a non-empty run of uppercase ASCII letters.
    if (method.empty() || !std::all_of(method.begin(), method.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
        return kInvalidParameter;
    std::string target;
    if (!requestPath(path, target))
        return kHttpInvalidUrl;

    auto* created = new (std::nothrow) HttpRequest;
    if (!created)
        return kOutOfMemory;
    created->session = session;
    created->bodyLimit = bodyLimit;
    if (acceptTypes && acceptTypes[0]) {
        std::string accept = "Accept: ";
        for (const char* const* type = acceptTypes; *type; ++type)
            accept += (type == acceptTypes ? "" : ", ") + std::string(*type);
        created->sendHeaders = curl_slist_append(nullptr, accept.c_str());
    }

    HttpLimits limits = httpLimits();
    CURL* easy = session->easy;
    // The reset clears every option left from the previous request on this handle, so each option
    // below is set again.
    curl_easy_reset(easy);
    std::string url = session->origin + target;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    // Restricts the transfer, including any redirect, to the session's scheme.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, session->secure ? "https" : "http");
    if (session->secure) {
        // The system's trust store, plus the authorities of the endpoint's own CA file.
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        std::string caFile = providerEndpoint().caFile;
        // Naming a CA file replaces the default bundle, so the system folder is also named as
        // CAPATH to keep the system's authorities.
        if (!caFile.empty()) {
            curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
            curl_easy_setopt(easy, CURLOPT_CAPATH, kSystemCaFolder);
        }
    }
    curl_easy_setopt(easy, CURLOPT_USERAGENT, kHttpUserAgent);
    // Keeps libcurl from using signals, which it would otherwise do for timeouts during name
    // resolution.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds);
    // Together with the next option, the transfer aborts when it moves less than 1 byte per second
    // for idleSeconds.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, limits.idleSeconds);
    // A value of 0 leaves the whole exchange without a time bound.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, answerSeconds);
    if (method == "GET")
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    else
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    // The header list belongs to the request and is freed only when the request is, because
    // libcurl reads it for the whole transfer.
    if (created->sendHeaders)
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, created->sendHeaders);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, created);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, created);
    // On failure nothing is registered yet, so the request is freed here directly.
    if (curl_multi_add_handle(session->multi, easy) != CURLM_OK) {
        curl_slist_free_all(created->sendHeaders);
        delete created;
        return kHttpInternal;
    }
    // Registered before pumping, so any later failure can close the request through
    // httpCloseRequest.
    session->active = created;

    // Returns once the final header block is complete, leaving the body for httpReadChunk.
    pump(created, [created] { return created->headersDone; });
    // Only a failure before the headers closes the request here. A transfer that ended after its
    // headers, or ended without error, is handed back, and any problem surfaces from the reads.
    if (!created->headersDone && created->result != CURLE_OK) {
        int rc = resultOf(created);
        httpCloseRequest(created);
        return rc;
    }
    *request = created;
    return 0;
}

}  // namespace

int httpSendRequest(HttpSession* session, const char16_t* verb, const char16_t* path, const char* const* acceptTypes,
                    HttpRequest** request)
{
    // Neither answer time nor body size is bounded here; httpGetXml passes the configured limits
    // instead.
    return sendRequest(session, verb, path, acceptTypes, 0, 0, request);
}

void httpCloseRequest(HttpRequest* request)
{
    if (!request)
        return;
    HttpSession* session = request->session;
    // Only detaches the easy handle; the session keeps it for its next request.
    curl_multi_remove_handle(session->multi, session->easy);
    session->active = nullptr;
    curl_slist_free_all(request->sendHeaders);
    delete request;
}

int httpQueryHeader(HttpRequest* request, const char* name, std::string& out)
{
    if (!request || !name)
        return kInvalidParameter;
    // Searches only the last header block and returns the first match, so a repeated header yields
    // its first value.
    for (const auto& [key, value] : request->headers) {
        if (sameNameIgnoringCase(key, name)) {
            try {
                out = value;
            } catch (const std::bad_alloc&) {
                return kOutOfMemory;
            }
            return 0;
        }
    }
    return kHttpHeaderNotFound;
}

int httpReadChunk(HttpRequest* request, std::string& out)
{
    if (!request)
        return kInvalidParameter;
    out.clear();
    // Pumps until bytes are pending or the transfer ends.
    pump(request, [request] { return !request->pending.empty(); });
    if (!request->pending.empty()) {
        // The swap hands over the whole pending buffer and leaves it empty, which is what allows a
        // paused transfer to resume.
        out.swap(request->pending);
        if (request->paused) {
            request->paused = false;
            curl_easy_pause(request->session->easy, CURLPAUSE_CONT);
        }
        return 0;
    }
    // With nothing pending the transfer has ended: a success returns 0 with an empty chunk, which
    // callers treat as the end of the body.
    return resultOf(request);
}

int httpGetXml(const char16_t* path, const char16_t* verb, HttpSession* session, xmlDocPtr* document)
{
    if (!document)
        return kInvalidParameter;
    *document = nullptr;
    HttpLimits limits = httpLimits();
    HttpRequest* request = nullptr;
    // Both the time bound and the body bound come from the limits read just above.
    int rc = sendRequest(session, verb, path, nullptr, limits.answerSeconds, limits.maxXmlBody, &request);
    if (rc)
        return rc;
    std::string type;
    rc = httpQueryHeader(request, "Content-Type", type);
    // A missing Content-Type returns the header-not-found code. The substring test accepts
    // "text/xml; charset=utf-8".
    if (!rc && type.find("text/xml") == std::string::npos)
        rc = kInvalidData;
    std::string body;
    // Reads until an empty chunk marks the end, or until an error.
    while (!rc) {
        std::string chunk;
        rc = httpReadChunk(request, chunk);
        if (rc || chunk.empty())
            break;
        body += chunk;
    }
    // Only the request is closed; the session stays with the caller.
    httpCloseRequest(request);
    if (!rc)
        rc = readAnswer(body, document);
    return rc;
}

int httpDownload(const char16_t* file, const char16_t* path, const HttpProgress& progress)
{
    std::string name = utf8FromWide(wideView(file));
    if (name.empty())
        return kInvalidParameter;
    // O_NOFOLLOW refuses a symbolic link as the last path component, which errorFromErrno reports
    // as access denied; O_TRUNC drops any earlier contents.
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return errorFromErrno(errno, kOpenFailed);

    // Each download opens its own session to the configured endpoint.
    ProviderEndpoint endpoint = providerEndpoint();
    HttpSession* session = nullptr;
    int rc = httpOpen(endpoint.host.c_str(), endpoint.port, &session);
    HttpRequest* request = nullptr;
    static const char* const kAcceptTypes[] = {"application/octet-stream", "text/*", nullptr};
    if (!rc)
        rc = httpSendRequest(session, u"GET", path, kAcceptTypes, &request);
    while (!rc) {
        std::string length;
        uint64_t total = 0;
        // Content-Length is read again for every chunk; without it, total is 0 for the progress
        // callback.
        if (!httpQueryHeader(request, "Content-Length", length))
            total = std::strtoull(length.c_str(), nullptr, 10);
        std::string chunk;
        rc = httpReadChunk(request, chunk);
        if (rc || chunk.empty())
            break;
        // The loop retries after partial writes and EINTR until the chunk is written or a write
        // fails.
        for (size_t done = 0; done < chunk.size() && !rc;) {
            ssize_t n = ::write(fd, chunk.data() + done, chunk.size() - done);
            if (n < 0 && errno != EINTR)
                rc = errorFromErrno(errno, kWriteFault);
            else if (n > 0)
                done += static_cast<size_t>(n);
        }
        // A nonzero return from progress stops the download and becomes its result.
        if (!rc && progress)
            rc = progress(total, chunk.size());
    }
    // Both close calls accept null, so this cleanup works after a failure at any step; the file
    // stays in place.
    httpCloseRequest(request);
    httpClose(session);
    // EINVAL from fdatasync is not treated as an error, and a sync failure replaces only a success
    // code.
    if (::fdatasync(fd) != 0 && !rc && errno != EINVAL)
        rc = errorFromErrno(errno, kWriteFault);
    ::close(fd);
    return rc;
}

namespace {

// A document type declaration is where entities are declared; no answer has one, so parsing
// stops at it before a single declaration is read.
void refuseDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*)
{
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    // The callback receives the parser context as its user data, and a non-null _private
    // afterwards tells readAnswer that the refusal fired.
    parser->_private = parser;  // marks the refusal
    xmlStopParser(parser);
}

}  // namespace

int readAnswer(std::string_view bytes, xmlDocPtr* document)
{
    *document = nullptr;
    // The memory parser takes the size as an int.
    if (bytes.size() > static_cast<size_t>(INT32_MAX))
        return kOutOfMemory;
    xmlParserCtxtPtr parser = xmlCreateMemoryParserCtxt(bytes.data(), static_cast<int>(bytes.size()));
    if (!parser)
        return kOutOfMemory;
    // Installed before parsing, so any DOCTYPE stops the parse.
    parser->sax->internalSubset = &refuseDocumentType;
    parser->_private = nullptr;
    // NONET forbids network fetches, and the other two options silence libxml2's error and warning
    // output.
    xmlCtxtUseOptions(parser, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!parser->input->filename)
        parser->input->filename = reinterpret_cast<char*>(xmlStrdup(reinterpret_cast<const xmlChar*>("noname.xml")));
    xmlParseDocument(parser);
    const bool refused = parser->_private != nullptr;
    xmlDocPtr parsed = parser->myDoc;
    // Detaching the document keeps xmlFreeParserCtxt from freeing it.
    parser->myDoc = nullptr;
    // A document that is not well-formed is dropped, yet the call still returns 0, leaving
    // *document null.
    if (refused || !parser->wellFormed) {
        xmlFreeDoc(parsed);
        parsed = nullptr;
    }
    xmlFreeParserCtxt(parser);
    if (refused)
        return kInvalidData;
    *document = parsed;
    return 0;
}

// Form-style encoding: a space becomes '+', letters, digits and the marks in kUnreserved stay, and
// every other byte becomes uppercase %XX, so "a b&" gives "a+b%26". The destination must hold
// three times the input length plus one, and null text gives an empty string.
void urlEncode(const char* text, char* destination)
{
    static const char kHex[] = "0123456789ABCDEF";
    static const char kUnreserved[] = "-_.!~*'()";
    char* out = destination;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p && *p; ++p) {
        unsigned char c = *p;
        if (c == ' ') {
            *out++ = '+';
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   std::strchr(kUnreserved, c)) {
            *out++ = static_cast<char>(c);
        } else {
            *out++ = '%';
            *out++ = kHex[c >> 4];
            *out++ = kHex[c & 15];
        }
    }
    *out = 0;
}

std::string urlEncode(std::string_view text)
{
    std::string plain(text);
    // Every byte can become three characters, plus one for the terminator; the resize trims the
    // string to what was written.
    std::string out(plain.size() * 3 + 1, '\0');
    urlEncode(plain.c_str(), out.data());
    out.resize(std::strlen(out.c_str()));
    return out;
}
