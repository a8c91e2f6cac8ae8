// The cross-thread send and the local message loop.
#include <QEventLoop>
#include <QLineEdit>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "ChildProcess.h"
#include "GuiTest.h"
#include "ui/framework/oxApplication.h"

namespace {

using namespace std::chrono_literals;

constexpr UINT askReply = WM_USER + 7;

bool waitUntilGui(const std::function<bool()>& ready)
{
    return waitUntil([&] {
        QCoreApplication::processEvents();
        return ready();
    });
}


class ThreadTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        dialog.onMessage = [this](HWND, UINT msg, WPARAM wp, LPARAM) -> LRESULT {
            if (msg == askReply) {
                ++handled;
                return LRESULT(wp * 2);
            }
            return 0;
        };
        ASSERT_NE(dialog.create(nullptr), 0);
    }
    void TearDown() override
    {
        HWND w = dialog.handle();
        DestroyWindow(w);
        delete w;
    }
    RecordingDialog dialog{108};
    std::atomic<int> handled{0};
};

TEST_F(ThreadTest, OnTheOwningThreadTheSendIsADirectCall)
{
    EXPECT_EQ(dialog.send(askReply, 21, 0, 1), 42);
    EXPECT_EQ(handled, 1);
}

TEST_F(ThreadTest, FromAWorkerItWaitsForABusyWindowThreadAndGetsTheReply)
{
    std::atomic<bool> sending{false};
    std::atomic<LRESULT> reply{-1};
    std::thread worker([&] {
        sending = true;
        reply = dialog.send(askReply, 50, 0, 1);  // the phone's 1 ms display updates
    });
    // Busy (not looking at the queue) well past 1 ms, but not hung.
    while (!sending)
        std::this_thread::yield();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(handled, 0);
    ASSERT_TRUE(waitUntilGui([&] { return reply != -1; }));
    worker.join();
    EXPECT_EQ(reply, 100);
    EXPECT_EQ(handled, 1);
}

TEST_F(ThreadTest, SendItemFromAWorkerReachesTheControl)
{
    LRESULT result = 0;
    std::u16string text = u"sip:alice@example.org";
    std::thread worker([&] {
        result = dialog.sendItem(11, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), 1);
    });
    ASSERT_TRUE(waitUntilGui([&] { return dialog.getItemText(11).view() == text; }));
    worker.join();
    EXPECT_EQ(result, 1);
}

TEST_F(ThreadTest, ProgressPostedFromAnotherThreadMovesTheBar)
{
    RecordingDialog upgrade(107);
    ASSERT_NE(upgrade.create(nullptr), 0);
    HWND bar = GetDlgItem(upgrade.handle(), 1056);
    std::thread audio([&] {
        upgrade.postItem(1056, PBM_SETRANGE32, 0, 1000);
        for (int i = 0; i < 10; ++i)
            upgrade.postItem(1056, PBM_DELTAPOS, 50, 0);
    });
    audio.join();
    EXPECT_TRUE(waitUntilGui([&] { return SendMessage(bar, PBM_GETPOS, 0, 0) == 500; }));
    HWND w = upgrade.handle();
    DestroyWindow(w);
    delete w;
}

TEST_F(ThreadTest, AgainstAHungWindowThreadItGivesUpWithZero)
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    LRESULT reply = -1;
    std::thread worker([&] {
        LRESULT r = dialog.send(askReply, 5, 0, 1);
        std::lock_guard lock(mutex);
        reply = r;
        finished = true;
        done.notify_all();
    });
    {
        // The window thread stops looking at its queue until the worker has given up.
        std::unique_lock lock(mutex);
        ASSERT_TRUE(done.wait_for(lock, 60s, [&] { return finished; }));
    }
    worker.join();
    EXPECT_EQ(reply, 0);
    // The message given up on is not handled later.
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 0);
}

// The window thread hangs inside an event its loop took from a blocking wait (a timer, as the
// phone's status timer that then waits for the SIP stack): a worker's send gives up on it too.
TEST_F(ThreadTest, AHangInsideAnEventOfTheLoopIsSeenAsHung)
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool gaveUp = false;
    LRESULT reply = -1;
    std::thread worker;
    QEventLoop loop;
    QTimer::singleShot(50, [&] {
        worker = std::thread([&] {
            LRESULT r = dialog.send(askReply, 5, 0, 1);
            std::lock_guard lock(mutex);
            reply = r;
            finished = true;
            done.notify_all();
        });
        std::unique_lock lock(mutex);
        gaveUp = done.wait_for(lock, 20s, [&] { return finished; });
        loop.quit();
    });
    loop.exec();
    ASSERT_TRUE(waitUntilGui([&] { std::lock_guard lock(mutex); return finished; }));
    worker.join();
    EXPECT_TRUE(gaveUp) << "the worker waited for the hung thread";
    EXPECT_EQ(reply, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 0);
}

TEST_F(ThreadTest, MessageLoopEndsOnTheStopMessageWithoutDispatchingIt)
{
    HWND w = dialog.handle();
    PostMessage(w, askReply, 1, 0);
    PostMessage(w, 1026, 77, 0);
    PostMessage(w, askReply, 2, 0);
    WPARAM last = oxApplication::messageLoop(0, 1026, w);
    EXPECT_EQ(last, 77u);
    EXPECT_EQ(handled, 1);
    for (const auto& m : dialog.messages)
        EXPECT_NE(m.msg, 1026u);
    // What came after the stop message is still handled afterwards.
    EXPECT_TRUE(waitUntilGui([&] { return handled == 2; }));
}

TEST_F(ThreadTest, MessageLoopLeavesQuitForTheOuterLoop)
{
    WPARAM inner = 0;
    PostMessage(dialog.handle(), askReply, 1, 0);
    QMetaObject::invokeMethod(qApp, [&] {
        PostQuitMessage(9);
        inner = oxApplication::messageLoop(0, 1026, nullptr);
    }, Qt::QueuedConnection);
    WPARAM outer = oxApplication::messageLoop(0, 0, nullptr);
    EXPECT_EQ(inner, 9u);
    EXPECT_EQ(outer, 9u);
    EXPECT_EQ(handled, 1);
    // Still there for whatever loop encloses this one.
    EXPECT_EQ(oxApplication::messageLoop(0, 0, nullptr), 9u);
    QCoreApplication::processEvents();  // no loop left: it ends nothing
}

TEST_F(ThreadTest, ThreadStopMessageEndsTheLoopToo)
{
    PostThreadMessage(1026, 3, 0);
    EXPECT_EQ(oxApplication::messageLoop(0, 1026, nullptr), 3u);
}

}  // namespace
