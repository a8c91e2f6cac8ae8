// The event translation: Qt's input, close, paint and palette events of framework windows become
// messages to their procedures; posted and cross-thread messages are taken here; the dialog
// manager turns Return and Escape into the dialog's default and cancel commands.
#include "ui/framework/oxRouter.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QThread>

#include <chrono>

#include "ui/framework/oxGdi.h"
#include "ui/framework/oxWindowRecord.h"

namespace {

// Set when the window thread's dispatcher is about to block, and cleared when it wakes or any
// event passes the router. Together with uiLastActive, it lets a thread waiting in sendAcross tell
// an idle window thread from one that has been busy too long.
std::atomic<bool> uiWaiting{false};
std::atomic<int64_t> uiLastActive{0};
// Receives posted messages addressed to no window; it is null until oxInstallRouter runs.
std::atomic<QObject*> threadQueue{nullptr};

// The translation in progress on this thread; nested sends save and restore it, so each procedure
// sees only its own.
thread_local oxTranslation* currentTranslation = nullptr;
// The event that oxSendNative is handing back to Qt. The router lets exactly this event through
// untranslated, so a forwarded event is not translated twice.
thread_local const QEvent* nativeEvent = nullptr;

int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Hands posted messages that have no target window to oxTakePostedMessage, just as the router does
// for windows.
class ThreadQueue : public QObject {
public:
    bool event(QEvent* event) override
    {
        if (event->type() == oxPostedMessage::eventType()) {
            oxTakePostedMessage(*static_cast<oxPostedMessage*>(event));
            return true;
        }
        return QObject::event(event);
    }
};

// Digits and letters map to their character codes, and F keys keep their offset, so Key_F3 gives
// VK_F1 + 2. Any key not listed gives 0.
UINT vkFromQt(int key)
{
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return UINT('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return UINT('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return VK_F1 + UINT(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return: case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Asterisk: return VK_MULTIPLY;
    case Qt::Key_Plus: return VK_ADD;
    case Qt::Key_Minus: return VK_SUBTRACT;
    default: break;
    }
    return 0;
}

// The characters a key press types, as the classic translation gives them.
QString charsOf(const QKeyEvent* key)
{
    switch (key->key()) {
    case Qt::Key_Backspace: return QString(QChar(VK_BACK));
    case Qt::Key_Return: case Qt::Key_Enter: return QString(QChar(VK_RETURN));
    case Qt::Key_Escape: return QString(QChar(VK_ESCAPE));
    case Qt::Key_Tab: return QString(QChar(VK_TAB));
    case Qt::Key_Delete: return QString();
    default: return key->text();
    }
}

// Reports only the left and right buttons and Shift and Control; other buttons and Alt set no bit.
UINT keyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    UINT state = 0;
    if (buttons & Qt::LeftButton) state |= MK_LBUTTON;
    if (buttons & Qt::RightButton) state |= MK_RBUTTON;
    if (modifiers & Qt::ShiftModifier) state |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) state |= MK_CONTROL;
    return state;
}

// Sends the message with a fresh translation record as the current one. The procedure can reach
// that record through oxCurrentTranslation during the send, and whatever passed holds afterwards
// is returned.
bool sendTranslated(HWND w, UINT msg, WPARAM wParam, LPARAM lParam)
{
    oxTranslation translation{w, msg};
    oxTranslation* outer = currentTranslation;
    currentTranslation = &translation;
    SendMessage(w, msg, wParam, lParam);
    currentTranslation = outer;
    return translation.passed;
}

// Tries the control directly first. A match that is itself a dialog is skipped, and the nested
// dialogs among the children are then searched depth-first.
HWND findControl(HWND dialog, int id)
{
    if (HWND item = GetDlgItem(dialog, id); item && oxKindOf(item) != oxWindowKind::Dialog)
        return item;
    for (QObject* child : dialog->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w && oxKindOf(w) == oxWindowKind::Dialog)
            if (HWND item = findControl(w, id))
                return item;
    }
    return nullptr;
}

// Return and Escape inside a framework dialog: the default (or focused) button and IDCANCEL.
bool handleDialogKey(QWidget* w, QKeyEvent* key)
{
    int k = key->key();
    if (k != Qt::Key_Return && k != Qt::Key_Enter && k != Qt::Key_Escape)
        return false;
    if (key->modifiers() & (Qt::AltModifier | Qt::ControlModifier))
        return false;
    QWidget* top = w->window();
    if (oxKindOf(top) != oxWindowKind::Dialog)
        return false;
    // Escape always sends IDCANCEL to the top dialog. Return sends IDOK, unless a push button in
    // this window has focus; in that case the button's own id goes to its parent, which may be a
    // nested dialog.
    HWND target = top;
    int id = IDCANCEL;
    HWND control = nullptr;
    if (k != Qt::Key_Escape) {
        id = IDOK;
        QWidget* focus = top->focusWidget();
        oxWindowKind kind = oxKindOf(focus);
        if (focus && focus->window() == top && (kind == oxWindowKind::PushButton || kind == oxWindowKind::OwnerButton)) {
            id = GetDlgCtrlID(focus);
            control = focus;
            target = focus->parentWidget();
        }
    }
    if (!control)
        control = findControl(top, id);
    // A disabled target button consumes the key without any command.
    if (control && !control->isEnabled())
        return true;
    SendMessage(target, WM_COMMAND, MAKEWPARAM(UINT(id), BN_CLICKED), reinterpret_cast<LPARAM>(control));
    return true;
}

// Returns true when Qt must not handle the event itself.
bool translateKey(QWidget* w, oxWindowRecord* record, QKeyEvent* key)
{
    (void)record;
    bool down = key->type() == QEvent::KeyPress;
    bool alt = key->modifiers() & Qt::AltModifier;
    UINT vk = vkFromQt(key->key());
    // The repeat count is 1, and a release also sets the top two bits, the classic marks of a key
    // going up.
    LPARAM lParam = 1 | (down ? 0 : LPARAM(0xC0000000u));
    UINT msg = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
    bool keyPassed = sendTranslated(w, msg, vk, lParam);
    // A release is left to Qt only when the procedure passed it.
    if (!down)
        return !keyPassed;
    QString chars = charsOf(key);
    bool charsPassed = true;
    for (QChar c : chars) {
        // The procedure may destroy the window while handling a message; then nothing more is sent
        // and the event is consumed.
        if (!IsWindow(w))
            return true;
        // The send comes first in the expression, so every character is sent even after an earlier
        // one was not passed.
        charsPassed = sendTranslated(w, alt ? WM_SYSCHAR : WM_CHAR, c.unicode(), lParam) && charsPassed;
    }
    // When both passed, Qt handles the original event. When only one passed, a copy carrying just
    // the key or just the text goes to Qt natively, so the widget acts on the key without typing,
    // or types without the key's action. When neither passed, the event is consumed.
    if (keyPassed && charsPassed)
        return false;
    if (!IsWindow(w))
        return true;
    if (keyPassed) {
        QKeyEvent keyOnly(QEvent::KeyPress, key->key(), key->modifiers(), QString());
        oxSendNative(w, &keyOnly);
    } else if (charsPassed && !key->text().isEmpty()) {
        QKeyEvent textOnly(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, key->text());
        oxSendNative(w, &textOnly);
    }
    return true;
}

// Only the left and right buttons produce messages; other buttons and other events return false
// and reach Qt untouched. Returns true when the procedure did not pass the message.
bool translateMouse(QWidget* w, oxWindowRecord* record, QMouseEvent* mouse)
{
    UINT msg = 0;
    Qt::MouseButton button = mouse->button();
    switch (mouse->type()) {
    case QEvent::MouseMove: msg = WM_MOUSEMOVE; break;
    case QEvent::MouseButtonPress:
        msg = button == Qt::LeftButton ? WM_LBUTTONDOWN : button == Qt::RightButton ? WM_RBUTTONDOWN : 0;
        break;
    case QEvent::MouseButtonRelease:
        msg = button == Qt::LeftButton ? WM_LBUTTONUP : button == Qt::RightButton ? WM_RBUTTONUP : 0;
        break;
    case QEvent::MouseButtonDblClick:
        msg = button == Qt::LeftButton ? WM_LBUTTONDBLCLK : button == Qt::RightButton ? WM_RBUTTONDBLCLK : 0;
        // Qt reports the second press of a double click as a press already; that press counted.
        if (msg && record->lastMouseMessage == msg - 2)
            return true;
        break;
    default: break;
    }
    if (!msg)
        return false;
    QPoint p = mouse->position().toPoint();
    // Each coordinate keeps only its low 16 bits, so a point left of the window such as x = -1 is
    // stored as 0xFFFF.
    LPARAM lParam = MAKELPARAM(uint16_t(p.x()), uint16_t(p.y()));
    bool passed = sendTranslated(w, msg, keyState(mouse->buttons(), mouse->modifiers()), lParam);
    // The record is looked up again because the procedure may have destroyed the window during the
    // send.
    if (auto* still = oxWindowRecord::of(w)) {
        if (msg != WM_MOUSEMOVE)
            still->lastMouseMessage = msg;
        // rightButtonPassed ends up true only when both the right press and the right release were
        // passed. The ContextMenu case relies on it to let Qt's menu follow only such clicks.
        if (msg == WM_RBUTTONDOWN)
            still->rightButtonPassed = passed;
        else if (msg == WM_RBUTTONUP)
            still->rightButtonPassed = still->rightButtonPassed && passed;
    }
    return !passed;
}

// Applies the dialog's colours and then each framework child's; nested dialogs recurse, so their
// own controls are reached too.
void refreshColors(QWidget* dialog)
{
    oxApplyDialogColors(dialog);
    for (QObject* child : dialog->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || !oxIsFrameworkWindow(w))
            continue;
        if (oxKindOf(w) == oxWindowKind::Dialog)
            refreshColors(w);
        else
            oxApplyControlColors(w);
    }
}

// Installed on the application, so it sees every event of the window thread before the target
// does; returning true stops Qt from delivering the event any further.
class Router : public QObject {
public:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        // Any event counts as activity, which clears the waiting flag for the hang check in
        // sendAcross.
        oxNoteActivity();
        QEvent::Type type = event->type();
        if (type == oxSentMessage::eventType()) {
            static_cast<oxSentMessage*>(event)->deliver();
            return true;
        }
        if (type == oxPostedMessage::eventType()) {
            oxTakePostedMessage(*static_cast<oxPostedMessage*>(event));
            return true;
        }
        if (type == QEvent::ApplicationPaletteChange && object == qApp) {
            // The desktop's colours changed: every top-level framework window hears of it.
            for (QWidget* top : QApplication::topLevelWidgets())
                if (oxIsFrameworkWindow(top))
                    SendMessage(top, WM_SETTINGCHANGE, 0, 0);
            return false;
        }
        // Events forwarded by oxSendNative, objects that aren't widgets, and widgets without a
        // live framework record all get Qt's normal handling.
        if (event == nativeEvent || !object->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(object);
        oxWindowRecord* record = oxWindowRecord::of(w);
        if (!record || record->destroyed)
            return false;
        switch (type) {
        case QEvent::KeyPress:
            // Return and Escape in a dialog become commands before any key messages are sent.
            if (handleDialogKey(w, static_cast<QKeyEvent*>(event)))
                return true;
            return translateKey(w, record, static_cast<QKeyEvent*>(event));
        case QEvent::KeyRelease:
            return translateKey(w, record, static_cast<QKeyEvent*>(event));
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            // A disabled control lets the mouse through to its parent window.
            if (!w->isEnabled()) {
                auto* mouse = static_cast<QMouseEvent*>(event);
                QWidget* target = w;
                QPoint position = mouse->position().toPoint();
                // Walks up past disabled widgets and widgets outside the framework, stopping at a
                // top-level window, and converts the position into each parent's coordinates.
                // Example: a click at (5, 5) on a disabled control placed at (10, 20) in its
                // dialog reaches the dialog as (15, 25).
                while (target && !target->isWindow() && (!target->isEnabled() || !oxWindowRecord::of(target))) {
                    position = target->mapToParent(position);
                    target = target->parentWidget();
                }
                oxWindowRecord* targetRecord = oxWindowRecord::of(target);
                // When no enabled framework ancestor is found, the click is swallowed instead of
                // going to the disabled control.
                if (!target || target == w || !targetRecord || !target->isEnabled())
                    return true;
                QMouseEvent moved(mouse->type(), QPointF(position), mouse->globalPosition(), mouse->button(),
                                  mouse->buttons(), mouse->modifiers());
                translateMouse(target, targetRecord, &moved);
                return true;
            }
            return translateMouse(w, record, static_cast<QMouseEvent*>(event));
        case QEvent::ContextMenu:
            // Mouse-triggered context menus are suppressed unless the procedure passed the right
            // click; keyboard-triggered ones go through.
            return static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Mouse &&
                   !record->rightButtonPassed;
        case QEvent::Close:
            if (!w->isWindow())
                return false;
            // Ignoring the event stops Qt from closing the window, which leaves closing to the
            // procedure's handling of WM_CLOSE.
            event->ignore();
            SendMessage(w, WM_CLOSE, 0, 0);
            return true;
        case QEvent::FocusIn:
            // The focus messages are notifications only, and Qt still handles the focus change.
            SendMessage(w, WM_SETFOCUS, 0, 0);
            return false;
        case QEvent::FocusOut:
            SendMessage(w, WM_KILLFOCUS, 0, 0);
            return false;
        case QEvent::Show:
        case QEvent::UpdateRequest:
            // Before the window is drawn, every control asks for its colours.
            if (record->kind == oxWindowKind::Dialog)
                refreshColors(w);
            return false;
        case QEvent::Paint:
            if (record->kind == oxWindowKind::Dialog)
                oxApplyDialogColors(w);
            else
                oxApplyControlColors(w);
            return false;
        default:
            return false;
        }
    }
};

}  // namespace

oxTranslation* oxCurrentTranslation() { return currentTranslation; }

// Marks the event so the router lets it pass, and restores the previous mark afterwards for nested
// calls.
bool oxSendNative(HWND hwnd, QEvent* event)
{
    const QEvent* outer = nativeEvent;
    nativeEvent = event;
    bool result = QCoreApplication::sendEvent(hwnd, event);
    nativeEvent = outer;
    return result;
}

QObject* oxThreadQueue() { return threadQueue.load(); }

// The window thread is at work: a blocking wait of the glib dispatcher hands out events without
// telling it has woken.
void oxNoteActivity()
{
    uiWaiting.store(false);
    uiLastActive.store(nowMs(), std::memory_order_relaxed);
}

// Runs once per process, and only after the application exists; later calls do nothing. Both
// objects are parented to the application, so they live as long as it does.
void oxInstallRouter()
{
    static bool installed = false;
    if (installed || !qApp)
        return;
    installed = true;
    oxNoteActivity();
    auto* router = new Router;
    router->setParent(qApp);
    qApp->installEventFilter(router);
    auto* queue = new ThreadQueue;
    queue->setParent(qApp);
    threadQueue.store(queue);
    // These signals bracket each blocking wait: aboutToBlock records the time and marks the thread
    // waiting, and awake clears the mark. Direct connections run the handlers at the moment of
    // blocking and waking.
    if (auto* dispatcher = QAbstractEventDispatcher::instance(qApp->thread())) {
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, router, [] {
            uiLastActive.store(nowMs(), std::memory_order_relaxed);
            uiWaiting.store(true);
        }, Qt::DirectConnection);
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, router, [] {
            uiWaiting.store(false);
            oxNoteActivity();
        }, Qt::DirectConnection);
    }
}

namespace {

// Returns the frame nearest the top that hasn't stopped; frames above it have stopped but not yet
// unwound.
oxLoopFrame* innermostFrame()
{
    auto& frames = oxLoopFrames();
    for (auto it = frames.rbegin(); it != frames.rend(); ++it)
        if (!(*it)->stopped)
            return *it;
    return nullptr;
}

// Marks the frame stopped and ends what it runs: a dialog, with result 0, or an event loop.
void stopFrame(oxLoopFrame* frame)
{
    frame->stopped = true;
    if (frame->dialog)
        EndDialog(frame->dialog, 0);
    if (frame->loop)
        frame->loop->exit(0);
}

}  // namespace

void oxTakePostedMessage(const oxPostedMessage& m)
{
    oxNoteActivity();
    // A loop that has stopped takes nothing more: what follows waits for the enclosing loop.
    auto& frames = oxLoopFrames();
    // While the top frame has stopped but not yet returned, every message is posted again to its
    // window or to the thread queue, so it arrives after that loop has unwound. The item id goes
    // through a local because the new message is built from a pointer to it.
    if (!frames.empty() && frames.back()->stopped) {
        QObject* target = m.hwnd && IsWindow(m.hwnd) ? static_cast<QObject*>(m.hwnd) : oxThreadQueue();
        int item = m.itemId;
        QCoreApplication::postEvent(target, new oxPostedMessage(m.hwnd, m.msg, m.wParam, m.lParam, m.toItem ? &item : nullptr));
        return;
    }
    if (oxLoopFrame* frame = innermostFrame()) {
        // The innermost running frame keeps the wParam of the last posted message it took.
        frame->lastWParam = m.wParam;
        // Each delivery of WM_QUIT stops one frame, and reposting it lets every enclosing frame
        // stop in turn, from the inside out.
        if (m.msg == WM_QUIT) {
            stopFrame(frame);
            // Posted again unchanged so that the enclosing loop ends too.
            if (m.hwnd && IsWindow(m.hwnd))
                PostMessage(m.hwnd, m.msg, m.wParam, m.lParam);
            else
                PostThreadMessage(m.msg, m.wParam, m.lParam);
            return;
        }
        // A plain loop can also end on its own stop message, which is then not delivered to any
        // window.
        if (!frame->dialog && frame->stopMessage && m.msg == frame->stopMessage) {
            stopFrame(frame);
            return;
        }
    } else if (m.msg == WM_QUIT) {
        return;  // no loop left to end
    }
    // Ordinary messages go to the window, or to its dialog item. Messages with no window, a
    // destroyed window or a missing item are dropped.
    if (m.hwnd && IsWindow(m.hwnd))
        if (HWND target = m.toItem ? GetDlgItem(m.hwnd, m.itemId) : m.hwnd)
            SendMessage(target, m.msg, m.wParam, m.lParam);
}

namespace {

bool sendAcross(HWND hwnd, const int* itemId, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags,
                UINT timeoutMs, LRESULT* reply);

}  // namespace

bool SendMessageTimeout(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeoutMs,
                        LRESULT* reply)
{
    return sendAcross(hwnd, nullptr, msg, wParam, lParam, flags, timeoutMs, reply);
}

bool oxSendItemTimeout(HWND dialog, int itemId, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags,
                       UINT timeoutMs, LRESULT* reply)
{
    return sendAcross(dialog, &itemId, msg, wParam, lParam, flags, timeoutMs, reply);
}

namespace {

// In the window's own thread the message is handled directly and true is returned. Otherwise it is
// posted at high priority and this thread checks every 20 ms. Once delivery has started, it waits
// until delivery finishes, whatever the timeout. Before that, it gives up with ERROR_TIMEOUT when
// the timeout has passed (unless SMTO_NOTIMEOUTIFNOTHUNG is set), or when the window thread seems
// hung and SMTO_ABORTIFHUNG is set. Example: with timeoutMs 100 and a busy window thread, it gives
// up after about five waits.
bool sendAcross(HWND hwnd, const int* itemId, UINT msg, WPARAM wParam, LPARAM lParam, UINT flags,
                UINT timeoutMs, LRESULT* reply)
{
    if (reply)
        *reply = 0;
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (QThread::currentThread() == hwnd->thread()) {
        LRESULT r = 0;
        // The enable message without an item target carries the item id in wParam and the new
        // state in lParam, and enables that item directly. When another message's target item is
        // missing, nothing is sent, the reply is 0 and true is still returned.
        if (msg == oxEnableItemMessage && itemId == nullptr)
            r = EnableWindow(GetDlgItem(hwnd, int(wParam)), lParam != 0);
        else if (HWND target = itemId ? GetDlgItem(hwnd, *itemId) : hwnd)
            r = SendMessage(target, msg, wParam, lParam);
        if (reply)
            *reply = r;
        return true;
    }
    // The state is shared with the posted message, so it stays valid for the window thread even
    // after this side has given up.
    auto state = std::make_shared<oxSentState>();
    if (!oxPostToWindow(hwnd, new oxSentMessage(hwnd, msg, wParam, lParam, state, itemId), Qt::HighEventPriority))
        return false;
    const int64_t start = nowMs();
    std::unique_lock lock(state->mutex);
    while (!state->finished) {
        state->done.wait_for(lock, std::chrono::milliseconds(20));
        if (state->finished || state->started)
            continue;
        int64_t now = nowMs();
        // Hung means the window thread is not blocked waiting for events and has handled none for
        // longer than oxHungThresholdMs.
        bool hung = !uiWaiting.load() && now - uiLastActive.load() > oxHungThresholdMs;
        bool expired = !(flags & SMTO_NOTIMEOUTIFNOTHUNG) && now - start >= int64_t(timeoutMs);
        if ((hung && (flags & SMTO_ABORTIFHUNG)) || expired) {
            // Marks the request as abandoned, under the lock, before returning.
            state->cancelled = true;
            SetLastError(ERROR_TIMEOUT);
            return false;
        }
    }
    if (reply)
        *reply = state->reply;
    return true;
}

}  // namespace
