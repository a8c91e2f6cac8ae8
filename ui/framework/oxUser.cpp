/*
 * Carries the classic window calls on Qt widgets by attaching an oxWindowRecord to each widget.
 * The record is a QObject child found through the widget's "OXRECORD" property, and it holds the
 * procedure, id, style, timers and destroyed flag. A mutex-guarded set of live widgets lets other
 * threads check a window and post to it. SendMessage calls the procedure directly on the window's
 * thread and hands other threads' sends to SendMessageTimeout. Destruction runs in stages:
 * WM_DESTROY, then WM_NCDESTROY over the whole tree, then the tree leaves the registry and stops
 * its timers, and Qt deletes the widget later.
 */
#include "ui/framework/oxUser.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QScreen>
#include <QThread>
#include <QTimerEvent>
#include <QWidget>

#include <chrono>
#include <unordered_set>

#include "ui/framework/oxWindowRecord.h"

namespace {

// Live framework windows; checked by the calls other threads may make.
std::mutex registryMutex;
// Added by the record's constructor and removed by its destructor or by DestroyWindow, always
// under registryMutex; IsWindow and oxPostToWindow read it under the same lock.
std::unordered_set<const QWidget*> registry;

// Per thread, so each thread reads back only errors its own calls set; oxPostToWindow writes it
// directly rather than through SetLastError.
thread_local int lastError = 0;

const char* recordProperty = "OXRECORD";

}  // namespace

// The record is a QObject child of its widget, so Qt deletes it together with the widget.
oxWindowRecord::oxWindowRecord(QWidget* w) : QObject(w), window(w)
{
    w->setProperty(recordProperty, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(this)));
    std::lock_guard lock(registryMutex);
    registry.insert(w);
}

oxWindowRecord::~oxWindowRecord()
{
    {
        std::lock_guard lock(registryMutex);
        registry.erase(window);
    }
    // The widget outlives its children for a moment and still receives events.
    window->setProperty(recordProperty, QVariant());
}

// Null for a null object or one without the property, including a widget whose record has been
// deleted; this lookup takes no lock.
oxWindowRecord* oxWindowRecord::of(const QObject* w)
{
    if (!w)
        return nullptr;
    QVariant v = w->property(recordProperty);
    return v.isValid() ? reinterpret_cast<oxWindowRecord*>(v.value<quintptr>()) : nullptr;
}

// Qt's timer id is mapped back to the id given to SetTimer, which becomes WM_TIMER's wParam; ticks
// after DestroyWindow, or for ids no longer in the map, are dropped.
void oxWindowRecord::timerEvent(QTimerEvent* event)
{
    auto it = timers.find(event->timerId());
    if (it == timers.end() || destroyed)
        return;
    oxNoteActivity();
    SendMessage(window, WM_TIMER, it->second, 0);
}

std::vector<oxLoopFrame*>& oxLoopFrames()
{
    static std::vector<oxLoopFrame*> frames;
    return frames;
}

QEvent::Type oxPostedMessage::eventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

QEvent::Type oxSentMessage::eventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

oxSentMessage::~oxSentMessage()
{
    // Runs when the event is deleted, delivered or not, so a sender waiting on done is woken even
    // for a message never handled.
    std::lock_guard lock(state->mutex);
    if (!state->finished) {
        state->finished = true;
        state->done.notify_all();
    }
}

void oxSentMessage::deliver()
{
    {
        // A cancelled or already finished message is skipped; started is set in the same locked
        // step.
        std::lock_guard lock(state->mutex);
        if (state->cancelled || state->finished)
            return;
        state->started = true;
    }
    LRESULT reply = 0;
    // Enabling an item is done here on the dialog's thread, with the item found by the id carried
    // in wParam.
    if (msg == oxEnableItemMessage)
        reply = EnableWindow(GetDlgItem(hwnd, int(wParam)), lParam != 0);
    else if (HWND target = toItem ? GetDlgItem(hwnd, itemId) : hwnd)
        reply = SendMessage(target, msg, wParam, lParam);
    std::lock_guard lock(state->mutex);
    state->reply = reply;
    state->finished = true;
    state->done.notify_all();
}

void oxRegisterWindow(HWND hwnd, oxWindowKind kind, int id, uint32_t style, oxWndProc proc)
{
    oxInstallRouter();
    oxWindowRecord* record = oxWindowRecord::of(hwnd);
    // An existing record is reused, so registering a window again only updates its kind, id, style
    // and procedure.
    if (!record)
        record = new oxWindowRecord(hwnd);
    record->kind = kind;
    record->id = id;
    record->style = style;
    record->proc = proc ? proc : oxBuiltinProc;
}

bool oxIsFrameworkWindow(HWND hwnd) { return oxWindowRecord::of(hwnd) != nullptr; }

oxWindowKind oxKindOf(HWND hwnd)
{
    auto* record = oxWindowRecord::of(hwnd);
    return record ? record->kind : oxWindowKind::Generic;
}

uint32_t oxStyleOf(HWND hwnd)
{
    auto* record = oxWindowRecord::of(hwnd);
    return record ? record->style : 0;
}

// Reads the registry under its lock; a window counts as live from registration until DestroyWindow
// or its record's deletion.
bool IsWindow(HWND hwnd)
{
    std::lock_guard lock(registryMutex);
    return hwnd && registry.count(hwnd);
}

LRESULT CallWindowProc(oxWndProc proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // A window's text (a dialog's caption) is kept by the window whatever its procedure.
    if (msg == WM_SETTEXT || msg == WM_GETTEXT || msg == WM_GETTEXTLENGTH)
        return oxBuiltinProc(hwnd, msg, wParam, lParam);
    // Every other message goes to the widget, and the reply is always 0.
    oxDeliverToWidget(hwnd, msg, wParam, lParam);
    return 0;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto* record = oxWindowRecord::of(hwnd);
    if (!record || record->destroyed) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // From another thread the send waits with no time limit and without the hung check until the
    // window's thread has handled it.
    if (QThread::currentThread() != hwnd->thread()) {
        LRESULT reply = 0;
        SendMessageTimeout(hwnd, msg, wParam, lParam, SMTO_NOTIMEOUTIFNOTHUNG, 0, &reply);
        return reply;
    }
    // On the window's own thread the procedure is called directly, so a send from inside a handler
    // re-enters the procedure.
    return CallWindowProc(record->proc, hwnd, msg, wParam, lParam);
}

bool oxPostToWindow(HWND hwnd, QEvent* event, int priority)
{
    // The lock covers both the check and postEvent, so markDestroyed, which erases under the same
    // lock, cannot remove the window in between.
    std::lock_guard lock(registryMutex);
    if (!hwnd || !registry.count(hwnd)) {
        // The event is owned by this function: deleted when the window is gone, otherwise handed
        // to Qt.
        delete event;
        lastError = ERROR_INVALID_WINDOW_HANDLE;
        return false;
    }
    QCoreApplication::postEvent(hwnd, event, priority);
    return true;
}

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!hwnd)
        return PostThreadMessage(msg, wParam, lParam);
    return oxPostToWindow(hwnd, new oxPostedMessage(hwnd, msg, wParam, lParam));
}

bool oxPostItem(HWND dialog, int itemId, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return oxPostToWindow(dialog, new oxPostedMessage(dialog, msg, wParam, lParam, &itemId));
}

bool PostThreadMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    QObject* queue = oxThreadQueue();
    if (!queue)
        return false;
    QCoreApplication::postEvent(queue, new oxPostedMessage(nullptr, msg, wParam, lParam));
    return true;
}

void PostQuitMessage(int exitCode) { PostThreadMessage(WM_QUIT, WPARAM(exitCode), 0); }

int GetLastError() { return lastError; }
void SetLastError(int error) { lastError = error; }

intptr_t GetWindowLongPtr(HWND hwnd, int index)
{
    auto* record = oxWindowRecord::of(hwnd);
    if (!record)
        return 0;
    if (index == GWLP_WNDPROC)
        return reinterpret_cast<intptr_t>(record->proc);
    if (index == GWLP_USERDATA)
        return record->userData;
    return 0;
}

intptr_t SetWindowLongPtr(HWND hwnd, int index, intptr_t value)
{
    auto* record = oxWindowRecord::of(hwnd);
    if (!record) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // The old value is read before the write; an index other than the two slots changes nothing
    // and returns 0.
    intptr_t old = GetWindowLongPtr(hwnd, index);
    if (index == GWLP_WNDPROC)
        record->proc = reinterpret_cast<oxWndProc>(value);
    else if (index == GWLP_USERDATA)
        record->userData = value;
    return old;
}

bool SetProp(HWND hwnd, const char* name, void* value)
{
    if (!hwnd)
        return false;
    hwnd->setProperty(name, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(value)));
    return true;
}

void* GetProp(HWND hwnd, const char* name)
{
    if (!hwnd)
        return nullptr;
    QVariant v = hwnd->property(name);
    return v.isValid() ? reinterpret_cast<void*>(v.value<quintptr>()) : nullptr;
}

void* RemoveProp(HWND hwnd, const char* name)
{
    void* old = GetProp(hwnd, name);
    if (hwnd)
        hwnd->setProperty(name, QVariant());
    return old;
}

HWND GetDlgItem(HWND dialog, int id)
{
    if (!dialog)
        return nullptr;
    // First pass takes controls only, so a control wins over a page with the same id; both passes
    // look only at direct children and skip destroyed windows.
    for (QObject* child : dialog->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        auto* record = oxWindowRecord::of(w);
        if (record && !record->destroyed && record->id == id && record->kind != oxWindowKind::Dialog)
            return w;
    }
    // Pages are children of their dialog, addressed by their own id.
    for (QObject* child : dialog->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        auto* record = oxWindowRecord::of(w);
        if (record && !record->destroyed && record->id == id)
            return w;
    }
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd)
{
    auto* record = oxWindowRecord::of(hwnd);
    return record ? record->id : 0;
}

HWND GetParent(HWND hwnd)
{
    if (!hwnd)
        return nullptr;
    if (hwnd->isWindow())
        return hwnd->parentWidget();  // the owner of a top-level window
    return hwnd->parentWidget();
}

bool SetWindowText(HWND hwnd, const char16_t* text)
{
    if (!oxIsFrameworkWindow(hwnd))
        return false;
    // A null text is sent as an empty string; the result is true for any framework window,
    // whatever the procedure does with the text.
    SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : u""));
    return true;
}

std::u16string GetWindowText(HWND hwnd)
{
    int n = GetWindowTextLength(hwnd);
    // One more unit than the length for the terminator: length 5 gives a 6-unit buffer and
    // WM_GETTEXT with 6, and the string is cut to the 5 units the reply counts.
    std::u16string text(size_t(n) + 1, u'\0');
    LRESULT got = SendMessage(hwnd, WM_GETTEXT, WPARAM(n + 1), reinterpret_cast<LPARAM>(text.data()));
    text.resize(size_t(got));
    return text;
}

int GetWindowTextLength(HWND hwnd) { return int(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

bool SetDlgItemText(HWND dialog, int id, const char16_t* text) { return SetWindowText(GetDlgItem(dialog, id), text); }

bool EnableWindow(HWND hwnd, bool enable)
{
    if (!hwnd)
        return false;
    bool wasDisabled = !hwnd->isEnabled();
    hwnd->setEnabled(enable);
    return wasDisabled;
}

bool IsWindowEnabled(HWND hwnd) { return hwnd && hwnd->isEnabled(); }

bool ShowWindow(HWND hwnd, int command)
{
    if (!hwnd)
        return false;
    bool wasVisible = hwnd->isVisible();
    if (command == SW_HIDE)
        hwnd->hide();
    else if (command == SW_MINIMIZE)
        hwnd->showMinimized();
    else
        hwnd->show();
    return wasVisible;
}

bool IsWindowVisible(HWND hwnd) { return hwnd && hwnd->isVisible(); }

HWND SetFocus(HWND hwnd)
{
    HWND old = QApplication::focusWidget();
    if (hwnd) {
        if (hwnd->isWindow())
            hwnd->activateWindow();
        hwnd->setFocus(Qt::OtherFocusReason);
    }
    return old;
}

HWND GetFocus() { return QApplication::focusWidget(); }

bool SetForegroundWindow(HWND hwnd)
{
    if (!hwnd)
        return false;
    hwnd->window()->raise();
    hwnd->window()->activateWindow();
    return true;
}

bool GetClientRect(HWND hwnd, RECT* rect)
{
    if (!hwnd || !rect)
        return false;
    *rect = {0, 0, hwnd->width(), hwnd->height()};
    return true;
}

bool GetWindowRect(HWND hwnd, RECT* rect)
{
    if (!hwnd || !rect)
        return false;
    QRect r;
    // Top-level windows use the outer frame on screen, and children use their own rectangle mapped
    // to screen; right and bottom are left + width and top + height.
    if (hwnd->isWindow())
        r = hwnd->frameGeometry();
    else
        r = QRect(hwnd->mapToGlobal(QPoint(0, 0)), hwnd->size());
    *rect = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    return true;
}

bool ScreenToClient(HWND hwnd, POINT* point)
{
    if (!hwnd || !point)
        return false;
    QPoint p = hwnd->mapFromGlobal(QPoint(point->x, point->y));
    *point = {p.x(), p.y()};
    return true;
}

bool ClientToScreen(HWND hwnd, POINT* point)
{
    if (!hwnd || !point)
        return false;
    QPoint p = hwnd->mapToGlobal(QPoint(point->x, point->y));
    *point = {p.x(), p.y()};
    return true;
}

bool SetWindowPos(HWND hwnd, HWND /*insertAfter*/, int x, int y, int cx, int cy, UINT flags)
{
    if (!hwnd)
        return false;
    if (!(flags & SWP_NOSIZE)) {
        if (hwnd->isWindow()) {
            // The size given is the outer size; the frame adds to the client area.
            QSize frame = hwnd->frameGeometry().size() - hwnd->geometry().size();
            // For example, an outer 400 by 300 with a frame adding 16 by 39 resizes the client
            // area to 384 by 261; sizes smaller than the frame clamp to 0.
            hwnd->resize(std::max(0, cx - frame.width()), std::max(0, cy - frame.height()));
        } else {
            hwnd->resize(cx, cy);
        }
    }
    if (!(flags & SWP_NOMOVE))
        hwnd->move(x, y);  // top-level: the frame's position; child: in the parent's client area
    return true;
}

bool InvalidateRect(HWND hwnd, const RECT* rect, bool)
{
    if (!hwnd)
        return false;
    if (rect)
        hwnd->update(QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top));
    else
        hwnd->update();
    return true;
}

bool GetCursorPos(POINT* point)
{
    if (!point)
        return false;
    QPoint p = QCursor::pos();
    *point = {p.x(), p.y()};
    return true;
}

HWND SetCapture(HWND hwnd)
{
    HWND old = QWidget::mouseGrabber();
    if (hwnd)
        hwnd->grabMouse();
    return old;
}

bool ReleaseCapture()
{
    if (HWND grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    return true;
}

HWND GetCapture() { return QWidget::mouseGrabber(); }

uintptr_t SetTimer(HWND hwnd, uintptr_t id, UINT ms)
{
    auto* record = oxWindowRecord::of(hwnd);
    if (!record)
        return 0;
    // An existing timer with this id is stopped first, so calling again restarts it at the new
    // interval; 0 ms is raised to 1.
    KillTimer(hwnd, id);
    int qtId = record->startTimer(int(std::max<UINT>(ms, 1)));
    if (!qtId)
        return 0;
    record->timers[qtId] = id;
    return id ? id : 1;
}

bool KillTimer(HWND hwnd, uintptr_t id)
{
    auto* record = oxWindowRecord::of(hwnd);
    if (!record)
        return false;
    for (auto it = record->timers.begin(); it != record->timers.end(); ++it) {
        if (it->second == id) {
            record->killTimer(it->first);
            record->timers.erase(it);
            return true;
        }
    }
    return false;
}

bool EndDialog(HWND dialog, intptr_t result)
{
    auto* record = oxWindowRecord::of(dialog);
    if (!record || record->kind != oxWindowKind::Dialog)
        return false;
    record->ended = true;
    record->endResult = result;
    // Without a running modal loop, only the result and the ended flag are recorded.
    if (record->modalLoop)
        record->modalLoop->exit(0);
    return true;
}

namespace {

// Sends to the window first, then to each child widget in turn, depth first; children without a
// record, and destroyed ones, get no message, but their own children are still visited.
void sendDestroy(HWND hwnd, UINT msg)
{
    auto* record = oxWindowRecord::of(hwnd);
    if (record && !record->destroyed)
        SendMessage(hwnd, msg, 0, 0);
    for (QObject* child : hwnd->children())
        if (auto* w = qobject_cast<QWidget*>(child))
            sendDestroy(w, msg);
}

// Leaves the registry first, under its lock, so posts from other threads fail from here on; then
// stops every timer and marks the record, recursing through all child widgets.
void markDestroyed(HWND hwnd)
{
    {
        std::lock_guard lock(registryMutex);
        registry.erase(hwnd);
    }
    if (auto* record = oxWindowRecord::of(hwnd)) {
        record->destroyed = true;
        for (auto& [qtId, id] : record->timers)
            record->killTimer(qtId);
        record->timers.clear();
    }
    for (QObject* child : hwnd->children())
        if (auto* w = qobject_cast<QWidget*>(child))
            markDestroyed(w);
}

}  // namespace

bool DestroyWindow(HWND hwnd)
{
    auto* record = oxWindowRecord::of(hwnd);
    if (!record || record->destroyed)
        return false;
    // The whole tree gets WM_DESTROY before any window gets WM_NCDESTROY, and both come before
    // marking, so handlers can still send to every window in the tree.
    sendDestroy(hwnd, WM_DESTROY);
    sendDestroy(hwnd, WM_NCDESTROY);
    markDestroyed(hwnd);
    hwnd->hide();
    // Deleted when control returns to the event loop; until then the widget exists but is hidden,
    // unregistered and marked destroyed, so a second call returns false.
    hwnd->deleteLater();
    return true;
}
