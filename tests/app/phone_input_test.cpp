// The real program against bad input: damaged files in its profile folder, and a provider that is
// away, never answers or answers nonsense. The phone must start, register the account it is left
// with at a real registrar, keep what it could not read as .bad, and overwrite nothing else.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "SipPeers.h"
#include "../provider/ProviderFixture.h"
#include "core/CredentialStore.h"
#include "core/lists.h"
#include "core/oxText.h"

namespace fs = std::filesystem;

namespace {

// A port on 127.0.0.1 that takes connections (the kernel completes them) and never says a word.
class SilentServer {
public:
    SilentServer()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no listening socket");
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(fd_); }
    unsigned port() const { return port_; }
    // What the first client waiting in the queue sent, empty when none came.
    std::string firstRequest()
    {
        ::fcntl(fd_, F_SETFL, O_NONBLOCK);
        int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0)
            return {};
        char buffer[1024];
        ssize_t n = ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
        ::close(client);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }

private:
    int fd_ = -1;
    unsigned port_ = 0;
};

enum class Provider { Serving, Away, Silent, Garbage, NotXml, HtmlType };

struct InputCase {
    const char* name;
    const char* damaged;   // the profile file written with junk before the start ("" none)
    Provider provider;
    const char* registers; // the user the phone registers at the registrar
    const char* written;   // the files the start may write, blank-separated ("" none)
};

constexpr const char* kListFiles[] = {"sipservers.txt", "contacts.txt", "calllist.txt", "credentials"};

class PhoneInputTest : public ProviderFixture, public ::testing::WithParamInterface<InputCase> {
protected:
    fs::path profile() const { return work.path() / "profile"; }

    // A profile as a user leaves it: alice's account as the default, a contact, a call.
    void writeProfile()
    {
        fs::create_directories(profile());
        fs::permissions(profile(), fs::perms::owner_all, fs::perm_options::replace);
        ProtectedFileStore credentials((profile() / "credentials").string());
        const fs::path here = fs::current_path();
        fs::current_path(profile());
        SipServerAccountList accounts;
        accounts.setCredentialStore(&credentials);
        accounts.setFile(u"sipservers.txt");
        accounts.add(sipAccount(registrar, kAlice));
        accounts.setDefault(0);
        ContactList contacts;
        contacts.setFile(u"contacts.txt");
        _contact_t contact{};
        wideCopy(contact.name, u"Dora");
        wideCopy(contact.phones[0].number, u"004512345678");
        contacts.add(contact);
        CallList calls;
        calls.setFile(u"calllist.txt");
        _callentry_t call{};
        wideCopy(call.number, u"004512345678");
        call.outgoing = 1;
        calls.add(call);
        bool saved = accounts.save() == 1 && contacts.save() == 1 && calls.save() == 1;
        fs::current_path(here);
        ASSERT_TRUE(saved);
        std::ofstream(profile() / "config.xml")
            << "<?xml version=\"1.0\"?><zavoly><application><checkforupdates>0</checkforupdates></application></zavoly>";
    }
    std::map<std::string, std::string> listBytes() const
    {
        std::map<std::string, std::string> bytes;
        for (const char* name : kListFiles)
            bytes[name] = readWholeFile(profile() / name);
        return bytes;
    }
    // The provider server on data that hands out carol's account at our registrar.
    void startServingCarol()
    {
        std::string data = readWholeFile(ZAVOLY_SAMPLE_DATA);
        // The installer kit stays where the sample data is.
        const std::string kit = (fs::path(ZAVOLY_SAMPLE_DATA).parent_path() / "sample-kit.bin").string();
        for (auto [from, to] : {std::pair<std::string, std::string>{"127.0.0.1:5070", registrar.domain()},
                                {"<username>1001</username>", "<username>carol</username>"},
                                {"demo-1001", "carol-secret"},
                                {"<kit>sample-kit.bin</kit>", "<kit>" + kit + "</kit>"}})
            for (size_t at = data.find(from); at != std::string::npos; at = data.find(from, at + to.size()))
                data.replace(at, from.size(), to);
        startServer(writeData(data));
    }
    std::unique_ptr<ChildProcess> startPhone(const std::string& provider)
    {
        ChildProcess::Options options;
        options.environment = {{"QT_QPA_PLATFORM", "offscreen"}};
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{ZAVOLY_PROGRAM, "--profile", profile().string(), "--provider", provider, "--sip-log",
                                     (work.path() / "sip.log").string()},
            options);
    }

    ScratchDir work;
    SoundRig sound;
    Registrar registrar;
};

TEST_P(PhoneInputTest, StartsRegistersAndOverwritesNothing)
{
    const InputCase& c = GetParam();
    writeProfile();
    const std::string junk = "<zavoly><application><theme>Bl\x01\xff not what was saved\n";
    if (*c.damaged)
        std::ofstream(profile() / c.damaged, std::ios::binary | std::ios::trunc) << junk;
    const auto before = listBytes();

    std::unique_ptr<SilentServer> silent;
    std::string provider;
    switch (c.provider) {
    case Provider::Serving:
        startServingCarol();
        break;
    case Provider::Away:
        provider = "127.0.0.1:" + std::to_string(freeLocalPort());
        break;
    case Provider::Silent:
        silent = std::make_unique<SilentServer>();
        provider = "127.0.0.1:" + std::to_string(silent->port());
        break;
    default:
        startServer();
        misbehave(c.provider == Provider::Garbage  ? u"mode=garbage&count=100"
                  : c.provider == Provider::NotXml ? u"mode=not-xml&count=100"
                                                   : u"mode=content-type&count=100");
        break;
    }
    if (provider.empty())
        provider = "127.0.0.1:" + std::to_string(port_);

    auto phone = startPhone(provider);
    // The silent provider holds the start for the client's no-data time-out (30 s); the bound here
    // only keeps a hanging phone from holding the test.
    EXPECT_TRUE(registrar.waitForLog(std::string("REGISTER user=") + c.registers, 120s))
        << registrar.log() << readWholeFile(work.path() / "sip.log").substr(0, 4000);
    EXPECT_TRUE(phone->running());
    if (*c.damaged) {
        EXPECT_TRUE(waitUntil([&] { return fs::exists(profile() / (std::string(c.damaged) + ".bad")); }, 20s));
        EXPECT_EQ(readWholeFile(profile() / (std::string(c.damaged) + ".bad")), junk);
    }
    if (silent)
        EXPECT_EQ(silent->firstRequest().rfind("GET /secretservice.php?", 0), 0u);
    phone->stop();

    const auto after = listBytes();
    const std::string written = std::string(" ") + c.written + " ";
    for (const char* name : kListFiles) {
        SCOPED_TRACE(name);
        if (name != std::string(c.damaged) && written.find(std::string(" ") + name + " ") == std::string::npos)
            EXPECT_TRUE(after.at(name) == before.at(name)) << "overwritten";
    }
    if (std::string(c.damaged) == "config.xml")
        EXPECT_NE(readWholeFile(profile() / "config.xml").find("<theme>Default</theme>"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PhoneInputTest,
    ::testing::Values(
        // Damaged files are kept aside; the phone goes on with the defaults.
        InputCase{"DamagedConfig", "config.xml", Provider::Away, "alice", ""},
        InputCase{"DamagedAccountList", "sipservers.txt", Provider::Serving, "carol", "sipservers.txt credentials"},
        InputCase{"DamagedCallList", "calllist.txt", Provider::Away, "alice", ""},
        // Without a usable provider the account list's default entry is the account.
        InputCase{"ProviderAway", "", Provider::Away, "alice", ""},
        InputCase{"ProviderSilent", "", Provider::Silent, "alice", ""},
        InputCase{"ProviderGarbage", "", Provider::Garbage, "alice", ""},
        InputCase{"ProviderNotXml", "", Provider::NotXml, "alice", ""},
        InputCase{"ProviderHtml", "", Provider::HtmlType, "alice", ""}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
