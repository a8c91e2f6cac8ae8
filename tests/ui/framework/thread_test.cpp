// The cross-thread send and the local message loop.
#include <QEventLoop>
#include <QLineEdit>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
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

// A worker thread's send of askReply, for a window thread that stops looking at its queue.
class WorkerSend {
public:
    explicit WorkerSend(RecordingDialog& dialog)
        : worker_([this, &dialog] {
              LRESULT r = dialog.send(askReply, 5, 0, 1);
              std::lock_guard lock(mutex_);
              reply_ = r;
              finished_ = true;
              done_.notify_all();
          })
    {
    }
    ~WorkerSend()
    {
        if (worker_.joinable())
            worker_.join();
    }
    // Blocks this (the window) thread until the send has returned, at most `limit`.
    bool waitBlocked(std::chrono::seconds limit)
    {
        std::unique_lock lock(mutex_);
        return done_.wait_for(lock, limit, [&] { return finished_; });
    }
    bool finished()
    {
        std::lock_guard lock(mutex_);
        return finished_;
    }
    // What the send returned.
    LRESULT reply()
    {
        worker_.join();
        return reply_;
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    LRESULT reply_ = -1;
    std::thread worker_;  // last: it starts once the rest exists
};

TEST_F(ThreadTest, AgainstAHungWindowThreadItGivesUpWithZero)
{
    WorkerSend send(dialog);
    ASSERT_TRUE(send.waitBlocked(60s));
    EXPECT_EQ(send.reply(), 0);
    // The message given up on is not handled later.
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 0);
}

// The window thread hangs inside an event its loop took from a blocking wait (a timer, as the
// phone's status timer that then waits for the SIP stack): a worker's send gives up on it too.
TEST_F(ThreadTest, AHangInsideAnEventOfTheLoopIsSeenAsHung)
{
    std::unique_ptr<WorkerSend> send;
    bool gaveUp = false;
    QEventLoop loop;
    QTimer::singleShot(50, [&] {
        send = std::make_unique<WorkerSend>(dialog);
        gaveUp = send->waitBlocked(20s);
        loop.quit();
    });
    loop.exec();
    ASSERT_TRUE(waitUntilGui([&] { return send->finished(); }));
    EXPECT_TRUE(gaveUp) << "the worker waited for the hung thread";
    EXPECT_EQ(send->reply(), 0);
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
