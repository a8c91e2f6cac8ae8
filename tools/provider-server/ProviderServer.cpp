/*
 * Serves the provider's answers through cpp-httplib. Every GET and POST goes to handle, which logs
 * the request and then routes admin paths, status reports and configured pages. The provisioning,
 * rate and kit paths are answered only after one pending misbehaviour is taken. Provisioning binds
 * each new public key to the next unused account, seals that account's document to the key and
 * wraps it in <answer>, and sendXml may then reshape the body. All shared state (key-to-account
 * map, logs, misbehaviour count, holds) is guarded by mutex_. stopping_ wakes held or dripping
 * answers on stop or release. bind must come before run; it also sets base_, which {base} expands
 * to.
 */
#include "ProviderServer.h"

#include <chrono>
#include <fstream>
#include <thread>

#include "Sealer.h"

namespace {

const char kXmlType[] = "text/xml; charset=utf-8";
const char kProvisioningPath[] = "/secretservice.php";
const char kRatePath[] = "/home2/unregserviceaccess.php";

// Escapes the four characters that matter in XML text and attribute values; single quotes pass
// unchanged.
std::string escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string element(const std::string& name, const std::string& content) { return "<" + name + ">" + content + "</" + name + ">"; }

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // replaced again; "a{x}b{x}" with "{x}" to "[{x}]" gives "a[{x}]b[{x}]".
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string plainDocument(const std::string& root) { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + root; }

}  // namespace

ProviderServer::ProviderServer(ProviderData data, std::string reportsFile, const std::string& certificate,
                               const std::string& key)
    : data_(std::move(data)), reportsFile_(std::move(reportsFile))
{
    // An empty certificate selects plain HTTP; main requires the certificate and key together.
    if (certificate.empty())
        http_ = std::make_unique<httplib::Server>();
    else
        http_ = std::make_unique<httplib::SSLServer>(certificate.c_str(), key.c_str());
    // httplib refuses request bodies above 64 KiB.
    http_->set_payload_max_length(64 * 1024);
    auto handler = [this](const httplib::Request& request, httplib::Response& response) { handle(request, response); };
    // Catch-all patterns send every path to handle, which does its own routing.
    http_->Get(".*", handler);
    http_->Post(".*", handler);
}

int ProviderServer::bind(const std::string& address, int port)
{
    if (port == 0)
        port = http_->bind_to_any_port(address);
    else if (!http_->bind_to_port(address, port))
        port = -1;
    if (port > 0)
        base_ = std::string(dynamic_cast<httplib::SSLServer*>(http_.get()) ? "https://" : "http://") + address + ":" +
                std::to_string(port);
    return port;
}

bool ProviderServer::run() { return http_->listen_after_bind(); }

void ProviderServer::stop()
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // stopped_ is set under the lock before notifying, so a waiter in hold or pause cannot
        // miss it between checking its predicate and waiting.
        stopped_ = true;
    }
    stopping_.notify_all();
    http_->stop();
}

void ProviderServer::handle(const httplib::Request& request, httplib::Response& response)
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Every request, admin ones included, is logged before routing, so /admin/requests lists
        // itself too.
        std::string line = request.method + " " + request.target + " | " + request.get_header_value("User-Agent");
        // A form post of a service page: whose key it carried.
        if (request.method == "POST" && request.has_param("pki")) {
            auto known = accountOfKey_.find(pkiBytes(request.get_param_value("pki")));
            // Only keys already bound by provisioning are named; any other key logs "unknown".
            line += " | pki=" + (known != accountOfKey_.end() ? field(data_.accounts[known->second], "username") : std::string("unknown"));
        }
        requests_.push_back(line);
    }
    if (request.path.starts_with("/admin/"))
        return admin(request, response);
    // A provisioning request that carries sipstatus is a status report, and it never takes a
    // misbehaviour.
    if (request.path == kProvisioningPath && request.has_param("sipstatus"))
        return report(request, response);
    if (auto found = data_.pages.find(request.path); found != data_.pages.end())
        return page(request, response, found->second);

    bool known = request.path == kProvisioningPath || request.path == kRatePath ||
                 (!data_.kit.empty() && request.path == field(data_.version, "version_url"));
    if (!known) {
        response.status = 404;
        response.set_content("<html><body>Not found</body></html>", "text/html");
        return;
    }
    // Only the provisioning, rate and download paths consume a misbehaviour; 404s, pages, reports
    // and admin calls leave the count as it is.
    Misbehaviour odd = takeMisbehaviour();
    if (odd.mode == "slow")
        odd.mode = hold(odd.param > 0 ? odd.param : 60000);
    if (request.path == kProvisioningPath)
        provisioning(request, response, odd);
    else if (request.path == kRatePath)
        rate(request, response, odd);
    else
        download(response, odd);
}

void ProviderServer::provisioning(const httplib::Request& request, httplib::Response& response, const Misbehaviour& odd)
{
    std::string pki = request.get_param_value("pki");
    PublicKey key = publicKeyFromPki(pki);
    // An unreadable or non-RSA key gets a plain 400, with no misbehaviour applied.
    if (!key) {
        response.status = 400;
        response.set_content(plainDocument("<error>not a public key</error>"), kXmlType);
        return;
    }
    std::string inner;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        std::string identity = pkiBytes(pki);
        auto known = accountOfKey_.find(identity);
        // Keys bind to accounts in the order they are first seen: the first new key gets account
        // 0, the next account 1. Once all accounts are taken, a new key gets the failure document.
        // The binding also happens in failure mode, so the key keeps its account later.
        if (known == accountOfKey_.end() && accountOfKey_.size() < data_.accounts.size())
            known = accountOfKey_.emplace(identity, accountOfKey_.size()).first;
        if (known != accountOfKey_.end() && odd.mode != "failure")
            inner = innerDocument(data_.accounts[known->second]);
    }
    // An account without the result that vouches for it, or without the response around both.
    if (!inner.empty() && odd.mode == "no-result")
        inner = replaced(inner, "<result>success</result>", "");
    else if (!inner.empty() && odd.mode == "no-response")
        inner = replaced(replaced(inner, "<response>", "<answer>"), "</response>", "</answer>");
    // The failure document is sealed too, so the client needs its key either way.
    if (inner.empty())
        inner = plainDocument("<response><result>failure</result></response>");

    std::string sealed = seal(key.get(), inner);
    if (odd.mode == "garbage") {
        // Overwrites every third base64 character from the first (positions 0, 3, 6, …), which
        // spoils decoding or decryption.
        for (size_t i = 0; i < sealed.size(); i += 3)
            sealed[i] = '!';
    } else if (odd.mode == "bad-length") {
        std::string cipher = pkiBytes(sealed);
        // Dropping one byte leaves the ciphertext one byte short of a whole number of k-byte
        // blocks.
        cipher.pop_back();
        sealed = base64Of(cipher);
    }
    // no-text sends an answer with no sealed text in it.
    std::string outer = odd.mode == "no-text" ? "<answer><empty/></answer>" : element("answer", sealed);
    sendXml(response, plainDocument(outer), odd);
}

void ProviderServer::report(const httplib::Request& request, httplib::Response& response)
{
    std::string line = "sipstatus=" + request.get_param_value("sipstatus") + " ver=" + request.get_param_value("ver") +
                       " key=" + (publicKeyFromPki(request.get_param_value("pki")) ? "valid" : "invalid");
    {
        std::lock_guard<std::mutex> hold(mutex_);
        reports_.push_back(line);
        if (!reportsFile_.empty())
            std::ofstream(reportsFile_, std::ios::app) << line << '\n';
    }
    // A report always gets success, whatever the key.
    response.set_content(plainDocument("<response><result>success</result></response>"), kXmlType);
}

void ProviderServer::rate(const httplib::Request& request, httplib::Response& response, const Misbehaviour& odd)
{
    std::string number = request.get_param_value("destnumber");
    const Rate* best = nullptr;
    // The longest matching prefix wins: for 4420, with prefixes "44" and "442", "442" is chosen.
    // Among equal lengths the first listed stays, and an empty prefix matches every number.
    for (const Rate& r : data_.rates)
        if (number.starts_with(r.prefix) && (!best || r.prefix.size() > best->prefix.size()))
            best = &r;
    std::string body;
    // An unmatched number, any service other than getrate, and failure mode all get the same
    // failure document.
    if (!best || request.get_param_value("service") != "getrate" || odd.mode == "failure")
        body = "<response><result>failure</result></response>";
    else
        body = "<response>" + element("result", "success") + element("rate", escaped(best->rate)) +
               element("qos", escaped(best->qos)) + element("networktype", escaped(best->networkType)) + "</response>";
    sendXml(response, plainDocument(body), odd);
}

void ProviderServer::download(httplib::Response& response, const Misbehaviour& odd)
{
    if (odd.mode == "drip") {
        // A slow download that announces its length: pieces of P bytes (default 4096), 20 ms apart.
        size_t pieceSize = odd.param > 0 ? static_cast<size_t>(odd.param) : 4096;
        response.set_content_provider(data_.kit.size(), "application/octet-stream",
                                      [this, pieceSize](size_t offset, size_t length, httplib::DataSink& sink) {
                                          // httplib passes the offset still to send. Each call
                                          // sleeps 20 ms, then writes at most pieceSize bytes, so
                                          // a 40960-byte kit in 4096-byte pieces takes about ten
                                          // calls and 200 ms.
                                          std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                          size_t piece = std::min(pieceSize, length);
                                          return sink.write(data_.kit.data() + offset, piece);
                                      });
        return;
    }
    if (odd.mode != "no-length") {
        response.set_content(data_.kit, "application/octet-stream");
        return;
    }
    // no-length streams the kit chunked in 16 KiB pieces with no Content-Length, and ends the
    // stream once the offset reaches the kit size.
    response.set_chunked_content_provider("application/octet-stream", [this](size_t offset, httplib::DataSink& sink) {
        size_t piece = std::min<size_t>(16 * 1024, data_.kit.size() - offset);
        if (piece > 0)
            sink.write(data_.kit.data() + offset, piece);
        if (offset + piece >= data_.kit.size())
            sink.done();
        return true;
    });
}

void ProviderServer::page(const httplib::Request& request, httplib::Response& response, const Page& page)
{
    // These are shown when the page is fetched without a key that was bound.
    std::string username = "(no key)";
    std::string credit = "-";
    if (request.method == "POST" && request.has_param("pki")) {
        std::lock_guard<std::mutex> hold(mutex_);
        auto known = accountOfKey_.find(pkiBytes(request.get_param_value("pki")));
        if (known != accountOfKey_.end()) {
            username = field(data_.accounts[known->second], "username");
            credit = field(data_.accounts[known->second], "credit");
        }
    }
    // {base} is filled in first. The user values are escaped, while the page body itself is
    // inserted as HTML.
    std::string body = replaced(replaced(withBase(page.body), "{username}", escaped(username)), "{credit}", escaped(credit));
    static const char kStyle[] = "<style>body{font-family:Verdana,sans-serif;font-size:13px;margin:16px;"
                                 "background:#f4f6f8;color:#223}h1{font-size:16px;color:#0a4a7a}"
                                 "a{color:#0a4a7a}</style>";
    response.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + escaped(page.title) +
                             "</title>" + kStyle + "</head><body>" + body + "</body></html>",
                         "text/html; charset=utf-8");
}

void ProviderServer::admin(const httplib::Request& request, httplib::Response& response)
{
    // The whole admin call runs under the lock, so waiters woken by a release resume only after it
    // returns.
    std::lock_guard<std::mutex> hold(mutex_);
    std::string out;
    if (request.path == "/admin/misbehave") {
        misbehaviour_.mode = request.get_param_value("mode");
        misbehaviour_.param = std::atol(request.get_param_value("param").c_str());
        // Without count, one answer is spoiled; a count of 0 or a non-number spoils none. An
        // absent param is 0, which each mode takes as its default.
        misbehaviourCount_ = request.has_param("count") ? std::atol(request.get_param_value("count").c_str()) : 1;
        out = "ok\n";
    } else if (request.path == "/admin/release") {
        // Ends the holds of slow answers now; they are then given in the mode named here (normal
        // when none). The answer is how many were held.
        out = std::to_string(held_) + "\n";
        releasedAs_ = request.get_param_value("mode");
        // Changing releases_ moves it off the round that each hold saved, which is what the hold's
        // wait predicate tests.
        ++releases_;
        stopping_.notify_all();
    } else if (request.path == "/admin/reports") {
        for (const auto& line : reports_)
            out += line + "\n";
    } else if (request.path == "/admin/requests") {
        for (const auto& line : requests_)
            out += line + "\n";
    } else {
        response.status = 404;
    }
    response.set_content(out, "text/plain");
}

void ProviderServer::sendXml(httplib::Response& response, const std::string& body, const Misbehaviour& odd)
{
    if (odd.mode == "content-type") {
        // The body is kept but labelled HTML.
        response.set_content(body, "text/html");
    } else if (odd.mode == "not-xml") {
        response.set_content("this is not <xml", kXmlType);
    } else if (odd.mode == "huge") {
        // A body far larger than any answer, made up as it is sent.
        size_t total = odd.param > 0 ? static_cast<size_t>(odd.param) : size_t{64} << 20;
        response.set_chunked_content_provider(kXmlType, [total](size_t offset, httplib::DataSink& sink) {
            // Only the first piece opens the XML; the rest is filler. The root closes once the
            // sent offset reaches total, so the body can exceed total by up to one piece.
            std::string piece = offset == 0 ? "<?xml version=\"1.0\"?><r>" : "";
            piece.append(64 * 1024, 'x');
            if (!sink.write(piece.data(), piece.size()))
                return false;
            if (offset + piece.size() >= total) {
                sink.write("</r>", 4);
                sink.done();
            }
            return true;
        });
    } else if (odd.mode == "deep" || odd.mode == "drip") {
        // Nesting deeper than any answer, or the real answer a few bytes at a time.
        std::string streamed = body;
        size_t pieceSize = 64 * 1024;
        if (odd.mode == "deep") {
            // Depth defaults to 20000 nested <response> elements.
            long depth = odd.param > 0 ? odd.param : 20000;
            streamed = "<?xml version=\"1.0\"?>";
            for (long i = 0; i < depth; ++i)
                streamed += "<response>";
            streamed += "<result>success</result>";
            for (long i = 0; i < depth; ++i)
                streamed += "</response>";
        } else {
            // drip sends the real body 64 bytes at a time by default, pausing 5 ms between pieces
            // unless the server stops.
            pieceSize = odd.param > 0 ? static_cast<size_t>(odd.param) : 64;
        }
        bool drip = odd.mode == "drip";
        // The lambda holds its own copy of streamed, so the body outlives this call.
        response.set_chunked_content_provider(kXmlType, [this, streamed, pieceSize, drip](size_t offset, httplib::DataSink& sink) {
            size_t piece = std::min(pieceSize, streamed.size() - offset);
            if (!sink.write(streamed.data() + offset, piece))
                return false;
            if (offset + piece >= streamed.size())
                sink.done();
            else if (drip)
                pause(5);
            return true;
        });
    } else {
        response.set_content(body, kXmlType);
    }
}

ProviderServer::Misbehaviour ProviderServer::takeMisbehaviour()
{
    std::lock_guard<std::mutex> hold(mutex_);
    // A count of zero or less means no misbehaviour; each answer that takes one lowers the count.
    if (misbehaviourCount_ <= 0)
        return {};
    --misbehaviourCount_;
    return misbehaviour_;
}

std::string ProviderServer::hold(long ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Saves the release round at entry, so only a release made after the hold began ends it.
    const unsigned long round = releases_;
    ++held_;
    stopping_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stopped_ || releases_ != round; });
    --held_;
    // A hold ended by timeout or stop gives "", so the answer is sent normally; a release with no
    // mode does the same.
    return releases_ != round ? releasedAs_ : std::string();
}

void ProviderServer::pause(long ms)
{
    std::unique_lock<std::mutex> hold(mutex_);
    // Unlike hold, a pause is ended only by stop, not by a release.
    stopping_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return stopped_; });
}

std::string ProviderServer::withBase(const std::string& text) const { return replaced(text, "{base}", base_); }

std::string ProviderServer::field(const Fields& fields, const std::string& name) const
{
    // Returns the first matching field with {base} filled in, or "" when the name is absent.
    for (const auto& [key, value] : fields)
        if (key == name)
            return withBase(value);
    return {};
}

std::string ProviderServer::innerDocument(const Fields& account) const
{
    // The account fields go inside <user>, every service in data_ inside <services>, and the
    // version fields inside <win_client>. Each text has {base} filled in and is escaped, and all
    // accounts get the same services.
    std::string user;
    for (const auto& [name, text] : account)
        user += element(name, escaped(withBase(text)));
    std::string services;
    for (const Fields& service : data_.services) {
        std::string entry;
        for (const auto& [name, text] : service)
            entry += element(name, escaped(withBase(text)));
        services += element("service", entry);
    }
    user += element("services", services);
    std::string win;
    for (const auto& [name, text] : data_.version)
        win += element(name, escaped(withBase(text)));
    return plainDocument("<response>" + element("result", "success") + element("user", user) +
                         element("win_client", win) + "</response>");
}
