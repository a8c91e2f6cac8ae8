// Framework-private: the record each framework window carries, the user-interface thread's loop
// frames and the events that carry posted and cross-thread messages.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "ui/framework/oxUser.h"

class QEventLoop;

class oxWindowRecord : public QObject {
public:
    explicit oxWindowRecord(QWidget* window);
    ~oxWindowRecord() override;

    static oxWindowRecord* of(const QObject* window);

    QWidget* window;
    oxWindowKind kind = oxWindowKind::Generic;
    oxWndProc proc = nullptr;
    intptr_t userData = 0;
    int id = 0;
    uint32_t style = 0;
    bool destroyed = false;

    // Dialogs
    bool ended = false;
    intptr_t endResult = 0;
    QEventLoop* modalLoop = nullptr;

    // Input bookkeeping of the event translation
    UINT lastMouseMessage = 0;
    bool rightButtonPassed = true;
    bool programmaticChange = false;

    // Progress bars keep their own range (the widget clamps)
    int rangeLow = 0, rangeHigh = 100, step = 10;

    std::map<int, uintptr_t> timers;  // Qt timer id -> window timer id

protected:
    void timerEvent(QTimerEvent* event) override;
};

// A frame of a local message loop on the user-interface thread: doModal or messageLoop.
struct oxLoopFrame {
    QEventLoop* loop = nullptr;
    UINT stopMessage = 0;     // messageLoop: 0 or the message that ends it
    HWND dialog = nullptr;    // doModal: the dialog
    bool stopped = false;
    WPARAM lastWParam = 0;
};
std::vector<oxLoopFrame*>& oxLoopFrames();

// A message queued with PostMessage / PostThreadMessage.
class oxPostedMessage : public QEvent {
public:
    static QEvent::Type eventType();
    oxPostedMessage(HWND h, UINT m, WPARAM w, LPARAM l, const int* item = nullptr)
        : QEvent(eventType()), hwnd(h), msg(m), wParam(w), lParam(l), toItem(item != nullptr), itemId(item ? *item : 0) {}
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    bool toItem;  // for the dialog's control itemId, looked up when the message is taken
    int itemId;
};

// A message sent from another thread; the sender waits on `state`.
struct oxSentState {
    std::mutex mutex;
    std::condition_variable done;
    bool started = false;
    bool finished = false;
    bool cancelled = false;
    LRESULT reply = 0;
};
class oxSentMessage : public QEvent {
public:
    static QEvent::Type eventType();
    oxSentMessage(HWND h, UINT m, WPARAM w, LPARAM l, std::shared_ptr<oxSentState> s, const int* item)
        : QEvent(eventType()), hwnd(h), msg(m), wParam(w), lParam(l), toItem(item != nullptr), itemId(item ? *item : 0),
          state(std::move(s)) {}
    ~oxSentMessage() override;  // a message dropped unhandled finishes with the reply 0
    void deliver();
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    bool toItem;
    int itemId;
    std::shared_ptr<oxSentState> state;
};

// The object that receives thread messages (posted without window) on the user-interface thread.
QObject* oxThreadQueue();
// Installs the event translation once (user-interface thread).
void oxInstallRouter();
// Marks the user-interface thread alive (it is looking at its queue).
void oxNoteActivity();
// Handles a posted message as the innermost loop takes it.
void oxTakePostedMessage(const oxPostedMessage& message);
// Queues the event for the window when it still exists (any thread).
bool oxPostToWindow(HWND hwnd, QEvent* event, int priority = Qt::NormalEventPriority);
// The private message that enables a dialog's control (wParam id, lParam enable) from any thread.
inline constexpr UINT oxEnableItemMessage = 0x7F01;
// Builds the widgets a message sent to a built-in procedure stands for.
bool oxDeliverToWidget(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
