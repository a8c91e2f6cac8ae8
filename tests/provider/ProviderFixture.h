// A test with its own reference provider server on 127.0.0.1 (a free port), its own key store and
// current directory, and the client pointed at that server.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../core/TempDir.h"
#include "ChildProcess.h"
#include "provider/provider.h"

class ProviderFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        previousDataHome_ = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
        setenv("XDG_DATA_HOME", (temp_.path() / "data").c_str(), 1);
        // The client honours the machine's proxy settings; the server is always reached directly.
        setenv("no_proxy", "127.0.0.1", 1);
    }

    void TearDown() override
    {
        server_.reset();
        resetProviderEndpoint();
        setHttpLimits(HttpLimits());
        if (previousDataHome_.empty())
            unsetenv("XDG_DATA_HOME");
        else
            setenv("XDG_DATA_HOME", previousDataHome_.c_str(), 1);
    }

    // Starts the server on `dataFile` (the shipped sample when empty) with `extra` arguments and
    // points the client at it.
    void startServer(const std::string& dataFile = "", const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> argv = {ZAVOLY_PROVIDER_SERVER, "--data", dataFile.empty() ? ZAVOLY_SAMPLE_DATA : dataFile,
                                         "--reports", (temp_.path() / "reports.txt").string(),
                                         "--parent", std::to_string(getpid())};
        argv.insert(argv.end(), extra.begin(), extra.end());
        ChildProcess::Options options;
        options.captureOutput = true;
        server_ = std::make_unique<ChildProcess>(argv, options);
        std::string line;
        ASSERT_TRUE(server_->readLine(line, std::chrono::seconds(30))) << "the provider server did not start";
        port_ = static_cast<uint16_t>(std::stoi(line));
        setProviderEndpoint({u"127.0.0.1", port_, {}});
    }

    // Writes a data file into the test's folder; returns its path.
    std::string writeData(const std::string& xml)
    {
        std::string path = (temp_.path() / "data.xml").string();
        TempDir::write(path, xml);
        return path;
    }

    // The body of a plain GET on the server (admin paths), read with the client's own calls.
    std::string get(const char16_t* path)
    {
        HttpSession* session = nullptr;
        HttpRequest* request = nullptr;
        std::string body;
        if (httpOpen(providerEndpoint().host.c_str(), port_, &session) == 0 && httpSendRequest(session, u"GET", path, nullptr, &request) == 0) {
            std::string chunk;
            while (httpReadChunk(request, chunk) == 0 && !chunk.empty())
                body += chunk;
        }
        httpCloseRequest(request);
        httpClose(session);
        return body;
    }

    void misbehave(const std::u16string& query) { get((u"/admin/misbehave?" + query).c_str()); }

    zavolyAuth auth() { return zavolyAuth(u"ZAVOLY", u"127.0.0.1", port_, u"/secretservice.php"); }

    TempDir temp_;
    std::unique_ptr<ChildProcess> server_;
    uint16_t port_ = 0;

private:
    std::string previousDataHome_;
};
