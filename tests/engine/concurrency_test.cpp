// The engine used from two threads at once, as the phone does: calls come and go on the stack's
// worker thread and inside operations on the user interface thread, while the main window
// subscribes and unsubscribes. Runs under ThreadSanitizer: engine_tests_tsan, or engine_tests in a
// -DZAVOLY_TSAN=ON tree.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "EngineFixture.h"

namespace {

// A sink that must never be called once its unsubscribe has returned: its owner destroys it then.
class GuardedSink final : public _IPjsipEvents {
public:
    explicit GuardedSink(pjsipEngine& engine) : engine_(engine) {}
    int onCallEvent(int, int callId) override
    {
        enter();
        pjsua_call_info info;
        engine_.getCallInfo(callId, &info);
        leave();
        return 0;
    }
    int onRegistrationEvent(int accId) override
    {
        enter();
        pjsua_acc_info info;
        engine_.getAccountInfo(accId, &info);
        leave();
        return 0;
    }
    std::atomic<bool> subscribed{false};
    std::atomic<int> events{0};
    std::atomic<int> late{0};  // calls seen after unsubscribe had returned

private:
    void enter()
    {
        ++events;
        if (!subscribed)
            ++late;
        std::this_thread::sleep_for(std::chrono::milliseconds(3));  // a window handler taking its time
    }
    void leave()
    {
        if (!subscribed)
            ++late;
    }
    pjsipEngine& engine_;
};

using Engine = EngineTest;

TEST_F(Engine, ShortCallsWhileTheSinkComesAndGoes)
{
    ASSERT_EQ(engine.unsubscribe(&sink), 0);
    PjsuaPeer::Options answering;
    answering.autoAnswer = 200;
    PjsuaPeer bob(registrar, answering);
    PjsuaPeer::Options calling;
    calling.user = kCarol;
    PjsuaPeer carol(registrar, calling);
    ASSERT_TRUE(bob.waitRegistered()) << bob.log();
    ASSERT_TRUE(carol.waitRegistered()) << carol.log();
    ASSERT_EQ(engine.start(kUserAgent, account()), PJ_SUCCESS);

    GuardedSink guarded(engine);
    std::atomic<bool> done{false};
    std::atomic<int> rounds{0};
    std::thread window([&] {
        while (!done) {
            guarded.subscribed = true;
            ASSERT_EQ(engine.subscribe(&guarded), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(1 + rounds % 7));
            ASSERT_EQ(engine.unsubscribe(&guarded), 0);
            guarded.subscribed = false;  // the window may be destroyed now
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++rounds;
        }
    });

    constexpr int kCalls = 16;
    int completed = 0;
    for (int i = 0; i < kCalls; ++i) {
        const bool incoming = i % 2 == 1;
        if (incoming)
            carol.call(uri("alice"));
        else
            ASSERT_EQ(call("bob"), PJ_SUCCESS);
        // Wait for the call to show, let it ring or connect for a moment, end it from this thread.
        if (!waitUntil([&] { return engine.getCurrentCall() != -1; }, 10s))
            continue;
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 10 * (i % 4)));
        engine.hangupCall(-1, incoming ? 603 : 0);
        if (waitUntil([&] { return engine.getCurrentCall() == -1; }, 10s))
            ++completed;
    }
    done = true;
    window.join();

    EXPECT_EQ(completed, kCalls);
    EXPECT_GT(rounds.load(), 10);
    EXPECT_GT(guarded.events.load(), 0);
    EXPECT_EQ(guarded.late.load(), 0) << "events reached the sink after unsubscribe had returned";
}

}  // namespace
