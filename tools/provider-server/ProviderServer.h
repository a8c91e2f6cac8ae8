// The reference provider web server: provisioning encrypted to the sent key, status reports, rate
// lookup, the installer download and the service pages, plus an admin path through which tests
// read what it received and make it misbehave.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <httplib.h>

#include "ProviderData.h"

class ProviderServer {
public:
    // With a certificate and its key (PEM files) it serves HTTPS instead of HTTP.
    ProviderServer(ProviderData data, std::string reportsFile, const std::string& certificate = {},
                   const std::string& key = {});
    ProviderServer(const ProviderServer&) = delete;
    ProviderServer& operator=(const ProviderServer&) = delete;

    // False when the certificate or key could not be used.
    bool valid() const { return http_->is_valid(); }
    // The port bound (a free one for 0), or -1.
    int bind(const std::string& address, int port);
    // Serves until stop().
    bool run();
    void stop();

private:
    struct Misbehaviour {
        std::string mode;
        long param = 0;
    };

    void handle(const httplib::Request& request, httplib::Response& response);
    void provisioning(const httplib::Request& request, httplib::Response& response, const Misbehaviour& odd);
    void report(const httplib::Request& request, httplib::Response& response);
    void rate(const httplib::Request& request, httplib::Response& response, const Misbehaviour& odd);
    void download(httplib::Response& response, const Misbehaviour& odd);
    void page(const httplib::Request& request, httplib::Response& response, const Page& page);
    void admin(const httplib::Request& request, httplib::Response& response);
    // Sends an XML answer, shaped by a misbehaviour that concerns the body or its type.
    void sendXml(httplib::Response& response, const std::string& body, const Misbehaviour& odd);

    Misbehaviour takeMisbehaviour();
    // Waits `ms` milliseconds or until the server stops.
    void pause(long ms);
    // Holds a slow answer `ms` milliseconds, until the server stops or until a test releases it;
    // gives the misbehaviour the answer is then sent with ("" for none).
    std::string hold(long ms);
    std::string withBase(const std::string& text) const;
    std::string innerDocument(const Fields& account) const;
    std::string field(const Fields& fields, const std::string& name) const;

    std::unique_ptr<httplib::Server> http_;
    const ProviderData data_;
    const std::string reportsFile_;
    std::string base_;

    std::mutex mutex_;
    std::condition_variable stopping_;
    bool stopped_ = false;
    std::map<std::string, size_t> accountOfKey_;
    std::vector<std::string> reports_;
    std::vector<std::string> requests_;
    Misbehaviour misbehaviour_;
    long misbehaviourCount_ = 0;
    long held_ = 0;               // slow answers being held now
    unsigned long releases_ = 0;  // counts /admin/release
    std::string releasedAs_;
};
