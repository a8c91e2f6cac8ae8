// The phone as a user meets it: the real zavoly program on a virtual X screen (Xvfb), driven with
// real X input (xdotool), against the local stack ./scripts/run starts (provider server,
// kamailio, the answering test line), its sound on the private PulseAudio rig.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "SipPeers.h"
#include "core/lists.h"
#include "core/oxText.h"

namespace fs = std::filesystem;

namespace {

std::string run(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

class Desktop {
public:
    Desktop()
    {
        ChildProcess::Options options;
        options.captureOutput = true;
        xvfb_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"}, options);
        std::string line;
        if (!xvfb_->readLine(line, 20s) || line.empty())
            throw std::runtime_error("Xvfb did not start");
        display_ = ":" + line;
    }
    const std::string& display() const { return display_; }
    std::string xdotool(const std::string& args) const { return run("DISPLAY=" + display_ + " xdotool " + args + " 2>/dev/null"); }
    // The visible window whose title matches, 0 while there is none.
    unsigned long window(const std::string& title) const
    {
        std::string found = xdotool("search --onlyvisible --name '" + title + "'");
        return found.empty() ? 0 : std::stoul(found.substr(0, found.find('\n')));
    }
    unsigned long waitForWindow(const std::string& title, std::chrono::milliseconds limit = 30s) const
    {
        unsigned long id = 0;
        waitUntil([&] { return (id = window(title)) != 0; }, limit);
        return id;
    }
    Geometry geometry(unsigned long id) const
    {
        std::string shell = xdotool("getwindowgeometry --shell " + std::to_string(id));
        Geometry g;
        std::istringstream in(shell);
        for (std::string line; std::getline(in, line);) {
            size_t eq = line.find('=');
            if (eq == std::string::npos)
                continue;
            int value = std::atoi(line.c_str() + eq + 1);
            std::string key = line.substr(0, eq);
            (key == "X" ? g.x : key == "Y" ? g.y : key == "WIDTH" ? g.width : key == "HEIGHT" ? g.height : value) = value;
        }
        return g;
    }
    // Clicks at a point given in the dialog template's units.
    void clickAt(unsigned long id, double unitX, double unitY, double unitsWide, double unitsHigh) const
    {
        Geometry g = geometry(id);
        int x = g.x + static_cast<int>(g.width * unitX / unitsWide);
        int y = g.y + static_cast<int>(g.height * unitY / unitsHigh);
        xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    }
    // Clicks at a point given in pixels of the window.
    void clickPixel(unsigned long id, int x, int y) const
    {
        xdotool("mousemove --window " + std::to_string(id) + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    }
    // Every visible window whose title matches.
    std::vector<unsigned long> windows(const std::string& title) const
    {
        std::vector<unsigned long> ids;
        std::istringstream in(xdotool("search --onlyvisible --name '" + title + "'"));
        for (std::string line; std::getline(in, line);)
            if (!line.empty())
                ids.push_back(std::stoul(line));
        return ids;
    }
    void key(unsigned long id, const std::string& name) const
    {
        xdotool("windowfocus --sync " + std::to_string(id));
        xdotool("key " + name);
    }
    void screenshot(const fs::path& file) const
    {
        run("DISPLAY=" + display_ + " xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng > '" + file.string() + "'");
    }

private:
    std::unique_ptr<ChildProcess> xvfb_;
    std::string display_;
};

// ./scripts/run's stack: the provider server with the sample data, kamailio on 5070, the test line.
class LocalStack {
public:
    explicit LocalStack(const fs::path& dir) : dir_(dir)
    {
        ChildProcess::Options options;
        options.environment = {{"ZAVOLY_BUILD", ZAVOLY_BUILD_DIR}};
        process_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{ZAVOLY_SOURCE_DIR "/scripts/local-stack", dir.string(), "--parent",
                                     std::to_string(getpid())},
            options);
        if (!waitUntil([&] { return fs::exists(dir / "ready") || !process_->running(); }, 60s) || !fs::exists(dir / "ready"))
            throw std::runtime_error("the local stack did not start; see " + dir.string());
        port_ = readWholeFile(dir / "provider.port");
        while (!port_.empty() && port_.back() == '\n')
            port_.pop_back();
    }
    std::string provider() const { return "127.0.0.1:" + port_; }
    std::string reports() const { return readWholeFile(dir_ / "reports.txt"); }
    // What the provider server was asked, a line per request: method, target, user agent.
    std::string requests() const { return run("curl -s http://" + provider() + "/admin/requests"); }
    std::string registrarLog() const { return readWholeFile(dir_ / "kamailio.log"); }

private:
    fs::path dir_;
    std::string port_;
    std::unique_ptr<ChildProcess> process_;
};

class DesktopTest : public ::testing::Test {
protected:
    DesktopTest() : stack(work.path() / "stack") {}

    std::unique_ptr<ChildProcess> startPhone()
    {
        ChildProcess::Options options;
        options.environment = {{"DISPLAY", desktop.display()}, {"QT_QPA_PLATFORM", "xcb"}};
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{ZAVOLY_BUILD_DIR "/app/zavoly", "--profile", profile().string(), "--provider",
                                     stack.provider(), "--sip-log", (work.path() / "sip.log").string()},
            options);
    }
    fs::path profile() const { return work.path() / "profile"; }
    void shot(const std::string& name) const
    {
        fs::create_directories(shots);
        desktop.screenshot(shots / (name + ".png"));
    }

    ScratchDir work;
    LocalStack stack;  // started before the rig replaces HOME
    SoundRig sound;
    Desktop desktop;
    const fs::path shots = fs::path(ZAVOLY_BUILD_DIR) / "desktop-shots";
};

TEST_F(DesktopTest, FirstStartProvisionsRegistersAndPlacesTheTestCall)
{
    auto phone = startPhone();
    unsigned long window = desktop.waitForWindow("^ZAVOLY$", 60s);
    ASSERT_NE(window, 0u) << "the phone window did not appear";

    // The first start creates the user key, provisions 1001, registers and reports it.
    ASSERT_TRUE(waitUntil([&] { return stack.reports().find("sipstatus=200") != std::string::npos; }, 30s))
        << stack.reports();
    unsigned long welcome = desktop.waitForWindow("First Time Test");
    ASSERT_NE(welcome, 0u) << "the first-time dialog did not open";
    std::this_thread::sleep_for(5500ms);  // the status line shows the registration at the next tick
    shot("idle");

    // A second phone on the same profile ends at once and silently; the first one keeps running.
    {
        auto second = startPhone();
        EXPECT_TRUE(waitUntil([&] { return !second->running(); }, 10s));
        int status = second->stop();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(phone->running());
    }

    // "Test" dials 0089999998; the line answers with its greeting, heard on our speaker.
    SoundRig::Recording speaker(sound);
    desktop.clickAt(welcome, 157, 86, 186, 94);
    std::this_thread::sleep_for(300ms);
    shot("calling");
    EXPECT_TRUE(waitUntil([&] { return stack.registrarLog().find("INVITE from=1001 to=0089999998") != std::string::npos; }, 10s));
    EXPECT_TRUE(speaker.waitForSound(1000, 20s)) << "the greeting was not heard";
    shot("in-call");

    // Escape hangs up.
    desktop.key(window, "Escape");
    std::this_thread::sleep_for(1000ms);
    shot("disconnected");

    // The call is in the history file.
    ASSERT_TRUE(waitUntil([&] { return fs::exists(profile() / "calllist.txt") && fs::file_size(profile() / "calllist.txt") > 32; }, 10s));
    fs::path here = fs::current_path();
    fs::current_path(profile());
    CallList history;
    history.setFile(u"calllist.txt");
    ASSERT_EQ(history.load(), 1) << history.loadError();
    fs::current_path(here);
    ASSERT_EQ(history.count(), 1);
    _callentry_t entry{};
    history.get(0, entry);
    EXPECT_EQ(std::u16string(wideView(entry.number)), u"0089999998");
    EXPECT_EQ(entry.outgoing, 1);
    EXPECT_EQ(entry.answered, 1);

    EXPECT_TRUE(phone->running());
    EXPECT_EQ(countOf(stack.reports(), "sipstatus=200"), 1u) << stack.reports();
}

TEST_F(DesktopTest, ServicePageOpensFromTheMenuAndTakesClicksOnItsLinks)
{
    auto phone = startPhone();
    unsigned long window = desktop.waitForWindow("^ZAVOLY$", 60s);
    ASSERT_NE(window, 0u) << "the phone window did not appear";
    unsigned long welcome = desktop.waitForWindow("First Time Test");
    ASSERT_NE(welcome, 0u) << "the first-time dialog did not open";
    desktop.clickAt(welcome, 103, 86, 186, 94);  // OK
    ASSERT_TRUE(waitUntil([&] { return desktop.window("First Time Test") == 0; }, 10s));
    auto provisionings = [&] {  // status reports take the same path
        std::string all = stack.requests();
        return countOf(all, "GET /secretservice.php?") - countOf(all, "sipstatus=");
    };
    size_t before = provisionings();

    // The menu button, then Services > My account by keyboard, as a user goes through the menu.
    desktop.clickAt(window, 71.5, 80.5, 87, 184);
    std::this_thread::sleep_for(500ms);
    desktop.xdotool("key Down Down Down Down Right Return");

    // The page window (titled like the phone) shows the page the phone posted our key to.
    unsigned long page = 0;
    ASSERT_TRUE(waitUntil([&] {
        for (unsigned long id : desktop.windows("^ZAVOLY$"))
            if (id != window)
                page = id;
        return page != 0 && stack.requests().find("POST /services/account.php") != std::string::npos;
    }, 30s)) << stack.requests();
    EXPECT_NE(stack.requests().find("| pki=1001"), std::string::npos) << stack.requests();
    std::this_thread::sleep_for(1000ms);  // painted
    shot("service-page");

    // Its "Close" link (below the 40-pixel address strip) goes to the log-out address: the window
    // closes (whether the request itself still leaves is a race with the closing), and the page's
    // post-processing provisions again for the new credit.
    desktop.clickPixel(page, 33, 151);
    EXPECT_TRUE(waitUntil([&] { return desktop.windows("^ZAVOLY$").size() == 1; }, 10s)) << "the page window stayed";
    EXPECT_TRUE(waitUntil([&] { return provisionings() > before; }, 10s)) << stack.requests();
    EXPECT_TRUE(phone->running());
    EXPECT_EQ(desktop.window("^ZAVOLY$"), window);
}

}  // namespace
