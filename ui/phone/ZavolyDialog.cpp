/*
 * Runs the phone's main window: the keypad and number field, the call and hang-up buttons, the
 * status, credit and account panels, the popup menu, and the reactions to call and registration
 * events from the engine. Events from the engine and work pushed onto provider_ change shared
 * state, such as the status text, history, rate and per-call counters; lock_ guards that state,
 * and recordsLock() guards the account and service records. Follow-up work on the window is posted
 * as private messages, which handleMessage turns into calls on the window. onInitDialog subscribes
 * to the engine; closeWindow or the destructor unsubscribes, and subscribed_ makes sure that
 * happens only once.
 */
#include "ui/phone/ZavolyDialog.h"

#include <QFont>
#include <QFontMetrics>
#include <QMessageBox>
#include <QWidget>

#include <algorithm>

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "app/AppState.h"
#include "core/oxModule.h"
#include "core/oxText.h"
#include "ui/framework/oxApplication.h"
#include "ui/framework/oxDraw.h"
#include "ui/framework/oxTheme.h"
#include "ui/framework/oxUser.h"
#include "ui/framework/oxWebHost.h"
#include "ui/phone/AboutDialog.h"
#include "ui/phone/ConfigDialog.h"
#include "ui/phone/ContactsDialog.h"
#include "ui/phone/FirstTimeDialog.h"
#include "ui/phone/LoginDialog.h"
#include "ui/phone/MessageDialog.h"

namespace {

// The buttons that onInitDialog wraps in an oxButtonCtl each, in this order.
constexpr int kSubclassedButtons[] = {1011, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009,
                                      1010, 1013, 1012, 1017, 1023, 1024, 1015, 1016};

// Returns the character that a dial key stands for, or 0 for any other control, and onKeypad
// treats 0 as an editing key. The ids from keypadDigit1 to keypadDigit1 + 8 are taken to be
// consecutive, so keypadDigit1 + 4 gives u'5'.
char16_t digitOf(int controlId)
{
    if (controlId >= keypadDigit1 && controlId <= keypadDigit1 + 8)
        return char16_t(u'1' + (controlId - keypadDigit1));
    switch (controlId) {
    case keypadDigit0: return u'0';
    case keypadStar: return u'*';
    case keypadHash: return u'#';
    default: return 0;
    }
}

// The device the configuration names for a direction, or the library's default (`fallback`) when a
// key is missing or no device matches.
int configuredDevice(_IPjsipEngine& engine, const char16_t* section, unsigned direction, int fallback)
{
    // A non-zero getValue result counts as failure, and so does an empty driver or device name.
    // Either one gives the fallback.
    oxStr driver, device;
    if (theConfig.getValue(section, u"driver", driver) != 0 || theConfig.getValue(section, u"device", device) != 0 ||
        driver.length() == 0 || device.length() == 0)
        return fallback;
    // A negative result from findAudioDevice means no device matched.
    int found = engine.findAudioDevice(driver.text(), device.text(), direction);
    return found >= 0 ? found : fallback;
}

// Copies the account under recordsLock(), so callers can read its fields without holding the lock.
_sipserveraccount_t accountCopy()
{
    oxAutoLock hold(recordsLock());
    return currentAccount;
}

}  // namespace

// Milliseconds on the steady clock, cut to 32 bits. The value wraps, but the unsigned subtraction
// in updateCreditLine still gives the right elapsed time across one wrap.
uint32_t tickCount()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

ZavolyDialog::ZavolyDialog(_IPjsipEngine* phoneEngine) : ZavolyBaseDialog(103), engine(phoneEngine)
{
    // The status timer's period in milliseconds, used by onInitDialog and by restartTimerMessage.
    statusPeriod = 5000;
}

ZavolyDialog::~ZavolyDialog()
{
    // exchange(false) makes the destructor skip the unsubscribe when closeWindow has already done
    // it.
    if (engine && subscribed_.exchange(false))
        engine->unsubscribe(this);
}

// --- window ---------------------------------------------------------------------------------------

LRESULT ZavolyDialog::handleMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_CTLCOLORSTATIC:
        // The display frame's colour message is answered here, so the base handler never colours
        // it.
        if (lParam && GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == displayFrame)
            return 0;
        break;
    // Posted by onRegistrationEvent with the final status in wParam. The dialogs it leads to open
    // from the window's own message handling.
    case registrationResultMessage:
        onRegistrationResult(static_cast<int>(wParam));
        return 1;
    // Posted at the end of every handled call event.
    case focusNumberMessage:
        SetFocus(item(keypadNumberField));
        return 1;
    // Posted for an incoming call, so a minimised phone comes back and is activated.
    case restoreMessage:
        if (hwnd && hwnd->isMinimized()) {
            hwnd->showNormal();
            hwnd->activateWindow();
        }
        return 1;
    case restartTimerMessage:
        // Calling SetTimer again with the same id restarts the timer. The next tick then comes a
        // full statusPeriod after the call ends.
        SetTimer(hwnd, statusTimer, static_cast<UINT>(statusPeriod));
        return 1;
    case restoreDevicesMessage:
        if (engine) {
            // The engine starts on the default pair; only a device found by its configured name
            // replaces it. Finding one waits for the device list, the defaults do not.
            const int capture = configuredDevice(*engine, u"application/audio/input", 1, -1);
            // The two fallbacks differ (-1 and -2) and act only as "keep the default" markers for
            // the checks below. Direction 1 is capture and 2 is playback.
            const int playback = configuredDevice(*engine, u"application/audio/output", 2, -2);
            if (capture != -1)
                engine->setCaptureDevice(capture);
            if (playback != -2)
                engine->setPlaybackDevice(playback);
        }
        return 1;
    default:
        break;
    }
    return ZavolyBaseDialog::handleMessage(window, msg, wParam, lParam);
}

LRESULT ZavolyDialog::onInitDialog(HWND window, LPARAM)
{
    {
        oxAutoLock hold(lock_);
        // Shown in the status line until the first registration result replaces it.
        statusText = u"Connecting...";
    }
    for (int buttonId : kSubclassedButtons)
        keypadButtons.push_back(std::make_unique<oxButtonCtl>(GetDlgItem(window, buttonId)));
    numberField.attach(GetDlgItem(window, keypadNumberField));
    // The window title is the product title.
    setText(loadProductTitle().text());
    centerOn(nullptr);
    // With callId -1 the state is 0, so this only writes the current status text ("Connecting...")
    // to the status line.
    onCallEvent(-1, -1);
    updateAccountLine();
    updateCreditLine();
    SetTimer(window, statusTimer, static_cast<UINT>(statusPeriod));
    {
        oxAutoLock hold(lock_);
        // Call events add entries to the history, so loading it also happens under lock_.
        callHistory.setFile(kCallListFile);
        callHistory.load();
    }
    if (engine) {
        // A subscribe result of 0 means success. Only then is subscribed_ set, so unsubscribe is
        // never called for a failed subscription.
        if (engine->subscribe(this) == 0)
            subscribed_ = true;
        // A registration that ended before the window subscribed is shown at once, not at the
        // first tick.
        PostMessage(window, WM_TIMER, statusTimer, 0);
        // The user's devices are restored once the window is up: finding them lists the sound
        // devices, which can take the sound server a good part of a second.
        PostMessage(window, restoreDevicesMessage, 0, 0);
    }
    SetFocus(item(keypadNumberField));
    return 0;
}

void ZavolyDialog::closeWindow(int result)
{
    // Ends the message loop that openServicePage may be running for a service page before the
    // dialog itself ends. The result is 1 for Exit and 11 after a new login or a service that asks
    // for it.
    PostThreadMessage(endLoopMessage, 0, 0);
    if (engine && subscribed_.exchange(false))
        engine->unsubscribe(this);
    KillTimer(hwnd, statusTimer);
    EndDialog(hwnd, result);
}

void ZavolyDialog::updateAccountLine()
{
    _sipserveraccount_t account = accountCopy();
    // Shows the account as username@domain.
    oxStr line = oxStr::format(u"%s@%s", account.username, account.domain);
    sendItem(accountLine, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(line.text()), 1);
}

// Works out the credit shown in the panel. Without a credit string the panel is left as it is.
// During a call with a known rate, the cost so far is taken off the stored credit. For example,
// credit 10.00, a rate of 0.05 per minute and 120000 ms elapsed give 10.00 - 2 × 0.05 = 9.90.
void ZavolyDialog::updateCreditLine()
{
    _sipserveraccount_t account = accountCopy();
    if (!account.credit[0])
        return;
    double value = decimalFromText(wideView(account.credit));
    double shown = value;
    {
        oxAutoLock hold(lock_);
        if (engine && engine->getCurrentCall() != -1 && rateInfo.network_type != 0) {
            uint32_t elapsed = tickCount() - callStartTick;
            shown = value - elapsed / 60000.0 * rateInfo.rate;
        }
    }
    oxStr line = oxStr::format(u"Credit: \u20ac%5.2f", shown);
    sendItem(creditLine, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(line.text()), 1);
}

void ZavolyDialog::addHistoryEntry(const char16_t* number, bool outgoing, bool answered)
{
    _callentry_t entry{};
    std::u16string_view text = wideView(number);
    // The number is cut to 95 characters before it is copied into the entry.
    wideCopy(entry.number, text.substr(0, 95));
    entry.outgoing = outgoing ? 1 : 0;
    entry.answered = answered ? 1 : 0;
    // Stored as seconds since the epoch. fillHistoryMenu turns this back into local time.
    entry.time = static_cast<int64_t>(std::time(nullptr));
    oxAutoLock hold(lock_);
    callHistory.add(entry);
    // The whole list is saved on every new entry, still under lock_.
    callHistory.save();
}

oxStr ZavolyDialog::currentStatusText()
{
    oxAutoLock hold(lock_);
    return statusText;
}

void ZavolyDialog::writeStatusLine(const oxStr& text)
{
    // A null status text is written as an empty line.
    sendItem(statusLine, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.text() ? text.text() : u""), 1);
}

// Ticks of other timers are ignored. During a call the status line holds the call's text, so the
// registration status is refreshed and written only when no call is active.
LRESULT ZavolyDialog::onTimer(HWND, int timerId, LPARAM)
{
    if (timerId != static_cast<int>(statusTimer) || !engine)
        return 0;
    if (engine->getCurrentCall() == -1) {
        onRegistrationEvent(engine->getDefaultAccount());
        writeStatusLine(currentStatusText());
    }
    return 1;
}

// --- keypad, buttons and commands -------------------------------------------------------------

void ZavolyDialog::onKeypad(int controlId)
{
    HWND field = item(keypadNumberField);
    SetFocus(field);
    uint32_t s = 0, e = 0;
    // s and e are the start and end of the field's selection. They are equal when there is only a
    // caret.
    SendMessage(field, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    int n = GetWindowTextLength(field);
    const int limit = 32767;
    if (char16_t digit = digitOf(controlId)) {
        char16_t text[2] = {digit, 0};
        if (engine && engine->getCurrentCall() != -1)
            engine->sendDtmf(text);
        // A full field with no selection takes no more digits, though the DTMF tone has already
        // gone out.
        if (n >= limit && s == e)
            return;
        SendMessage(field, EM_REPLACESEL, 1, reinterpret_cast<LPARAM>(text));
        return;
    }
    uint32_t x = e;
    switch (controlId) {
    case keypadDelete:
        if (s == e && s == 0)
            return;
        // With a caret at 3 (s == e == 3), x becomes 2, so the selection (3, 2) covers the
        // character before the caret, which the empty replacement then removes. With a selection,
        // x stays at e and the selection itself is removed.
        x = (s == e && s > 0) ? s - 1 : e;
        break;
    case keypadLeft:
        // Left moves the caret one place back from the selection's start, stopping at 0. Right
        // moves it one place forward, stopping at the text's length n.
        s = x = s > 0 ? s - 1 : 0;
        break;
    case keypadRight:
        s = x = std::min<uint32_t>(s + 1, static_cast<uint32_t>(n));
        break;
    default:
        return;
    }
    // The selection is changed only when it differs from what the field already has.
    if (x != e)
        SendMessage(field, EM_SETSEL, s, x);
    if (controlId == keypadDelete)
        SendMessage(field, EM_REPLACESEL, 1, reinterpret_cast<LPARAM>(u""));
    else
        SendMessage(field, EM_SETSEL, x, x);
}

void ZavolyDialog::onCallButton()
{
    if (!engine)
        return;
    int call = engine->getCurrentCall();
    // An unanswered incoming call is answered first, whatever is in the number field.
    if (engine->isIncomingUnanswered(call)) {
        engine->answerCall();
        return;
    }
    // No second call is placed while one is active.
    if (call != -1)
        return;
    std::u16string number(getItemText(keypadNumberField).view().substr(0, 127));
    if (number.empty())
        return;
    _sipserveraccount_t account = accountCopy();
    // The number is cut to 127 characters and dialled in the account's domain, for example
    // "sip:5551234@" followed by the domain.
    oxStr uri = oxStr::format(u"sip:%s@%s", number.c_str(), account.domain);
    engine->makeCall(uri.text());
}

void ZavolyDialog::onHangupButton()
{
    if (!engine)
        return;
    int call = engine->getCurrentCall();
    if (call == -1)
        return;
    // An unanswered incoming call is refused with 603 and any other call is ended with 487.
    // disconnectText shows these as "Declined" and "Cancelled".
    engine->hangupCall(call, engine->isIncomingUnanswered(call) ? 603 : 487);
}

LRESULT ZavolyDialog::onCommand(HWND, int notifyCode, int controlId, HWND control)
{
    switch (controlId) {
    // Enter (IDOK) toggles between placing and ending a call. Escape (IDCANCEL) hangs up instead
    // of closing the dialog.
    case IDOK:
        if (!engine)
            return 1;
        if (engine->getCurrentCall() == -1)
            onCallButton();
        else
            onHangupButton();
        return 1;
    case IDCANCEL:
        if (engine)
            onHangupButton();
        return 1;
    // Notifications from the number field are left to the base handling.
    case keypadNumberField:
        return 0;
    default:
        break;
    }
    // A double click is turned back into a click, so each fast second press of a key still counts
    // as a press.
    if (notifyCode == BN_DOUBLECLICKED) {
        SetFocus(control ? control : item(controlId));
        PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(controlId, BN_CLICKED), reinterpret_cast<LPARAM>(item(controlId)));
        return 1;
    }
    if (notifyCode != BN_CLICKED)
        return 0;
    switch (controlId) {
    case keypadCall: onCallButton(); return 1;
    case keypadHangUp: onHangupButton(); return 1;
    case menuButton: showMenu(); return 1;
    default: onKeypad(controlId); return 1;
    }
}

// Dragging anywhere on the window's surface moves it. beginDrag starts the drag, dragTo follows
// the mouse and endDrag ends it.
LRESULT ZavolyDialog::onMouseMove(HWND window, UINT, int, int) { return dragHelper.dragTo(window); }
LRESULT ZavolyDialog::onLButtonDown(HWND window, UINT, int, int)
{
    dragHelper.beginDrag(window);
    return 0;
}
LRESULT ZavolyDialog::onLButtonUp(HWND window, UINT, int, int) { return dragHelper.endDrag(window); }

// --- drawing ----------------------------------------------------------------------------------------

LRESULT ZavolyDialog::onDrawItem(HWND window, int controlId, DRAWITEMSTRUCT* item)
{
    // Owner-drawn items that are not buttons are reported as drawn without painting anything.
    if (!item || item->CtlType != ODT_BUTTON)
        return 1;
    switch (controlId) {
    case keypadCall: drawButton(item, 93, nullptr, nullptr); return 1;
    case keypadHangUp: drawButton(item, 94, nullptr, nullptr); return 1;
    case menuButton: drawButton(item, 92, nullptr, nullptr); return 1;
    case statusLine:
    case creditLine:
    case accountLine: {
        _fontdesc_t font;
        // All three info panels use Verdana 12 at weight 500.
        fontDesc(font, u"Verdana", 12, 500);
        drawInfoPanel(item, &font);
        return 1;
    }
    case logoControl: drawLogo(item); return 1;
    // Every other button, including the keypad, is drawn by the base class.
    default: return ZavolyBaseDialog::onDrawItem(window, controlId, item);
    }
}

// Draws the product title in two parts. The first letter uses heavy Tahoma 24 in green, and the
// rest uses Tahoma 22 in the theme's logo colour, both on the theme's background. An empty title
// draws nothing.
void ZavolyDialog::drawLogo(DRAWITEMSTRUCT* item)
{
    std::u16string name(loadProductTitle().view());
    if (name.empty())
        return;
    RECT r = item->rcItem;
    _fontdesc_t first, rest;
    fontDesc(first, u"Tahoma", 24, 900);
    fontDesc(rest, u"Tahoma", 22, 500);
    oxFont firstFont(first), restFont(rest);
    const UINT format = DT_SINGLELINE | DT_BOTTOM | DT_LEFT;
    fillText(item->hDC, r, name.substr(0, 1).c_str(), RGB(0x33, 0xCC, 0x33), currentTheme().background, format,
             firstFont.handle());
    // The rest follows the first letter, overlapping it by a little.
    QFont firstQt(QStringLiteral("Tahoma"));
    firstQt.setPixelSize(24);
    firstQt.setWeight(QFont::Black);
    // The offset is the first letter's advance less 2 pixels, but at least 6. An advance of 16
    // starts the rest 14 pixels to the right.
    r.left += std::max(6, QFontMetrics(firstQt).horizontalAdvance(QString(QChar(name[0]))) - 2);
    fillText(item->hDC, r, name.substr(1).c_str(), currentTheme().logoText, currentTheme().background, format, restFont.handle());
}

// --- menu -----------------------------------------------------------------------------------------

void ZavolyDialog::fillMenu(oxMenu& popup)
{
    bool provider = accountCopy().provisioned != 0;
    if (provider) {
        oxMenu services = popup.subMenu(4);
        fillServiceMenu(services);
    }
    oxMenu history = popup.subMenu(1);
    fillHistoryMenu(history);
    oxMenu themes = popup.subMenu(5);
    fillThemeMenu(themes);
}

void ZavolyDialog::showMenu()
{
    POINT cursor;
    GetCursorPos(&cursor);
    oxMenu menu;
    // A failed menu load leaves the menu unshown.
    if (menu.load(1001) != 0)
        return;
    oxMenu popup = menu.subMenu(0);
    fillMenu(popup);
    int command = popup.trackPopup(hwnd, cursor);
    // A command of 0 or less means the menu was dismissed without a choice.
    if (command > 0)
        runMenuCommand(command);
}

// Lists the call history as commands historyCommandBase + 1 onward, in the list's order.
// runMenuCommand maps a command back to an index by subtracting historyCommandBase + 1.
void ZavolyDialog::fillHistoryMenu(oxMenu& menu)
{
    menu.appendSeparator();
    // rewind and next move the list's shared cursor, so the whole walk holds lock_.
    oxAutoLock hold(lock_);
    callHistory.rewind();
    _callentry_t entry;
    UINT command = historyCommandBase + 1;
    while (callHistory.next(entry)) {
        std::time_t when = static_cast<std::time_t>(entry.time);
        std::tm local{};
        localtime_r(&when, &local);
        // One line per call looks like "> | OK | 03 14 09:05 | 5551234": direction, answered or
        // not, month, day, hour and minute (each two digits with a leading zero), then the number.
        oxStr text = oxStr::format(u"%s | %s | %2.2d %2.2d %2.2d:%2.2d | %s", entry.outgoing ? u">" : u"<",
                                   entry.answered ? u"OK" : u"NA", local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                   local.tm_min, entry.number);
        oxMenuItem item(text.text(), command++);
        menu.appendItem(item);
    }
}

void ZavolyDialog::fillServiceMenu(oxMenu& menu)
{
    menu.appendSeparator();
    oxAutoLock hold(recordsLock());
    UINT command = serviceCommandBase + 1;
    _zavolyservice_t service;
    // Disabled services are greyed but still take a command id, so every id keeps matching its
    // service's index.
    for (int i = 0; serviceList.get(i, service); ++i) {
        oxMenuItem item(service.name, command++);
        if (!service.enabled)
            item.setState(MFS_GRAYED);
        menu.appendItem(item);
    }
}

void ZavolyDialog::fillThemeMenu(oxMenu& menu)
{
    menu.appendSeparator();
    for (int i = 0; i < themeCount(); ++i) {
        oxStr name = themeName(i);
        // Theme commands run from themeCommandBase + 1, and index i maps back as command -
        // themeCommandBase - 1.
        oxMenuItem item(name.text(), themeCommandBase + 1 + i);
        menu.appendItem(item);
    }
}

// Runs the command picked from the menu. Fixed commands are checked first, then the history, theme
// and service ranges, in that order. If two ranges overlapped, the first match would win.
void ZavolyDialog::runMenuCommand(int command)
{
    switch (command) {
    case exitCommand:
        closeWindow(1);
        return;
    case loginCommand: {
        LoginDialog login(kAccountListFile);
        login.setTheme(currentTheme());
        // An accepted login replaces the shared account under recordsLock() and closes the window
        // with 11.
        if (login.doModal(hwnd) == 1) {
            {
                oxAutoLock hold(recordsLock());
                login.getAccount(currentAccount);
            }
            closeWindow(11);
        }
        return;
    }
    case aboutCommand: {
        AboutDialog about;
        about.setTheme(currentTheme());
        about.doModal(hwnd);
        return;
    }
    case listContactsCommand:
        openContacts(nullptr);
        return;
    case addContactCommand: {
        // The number becomes both the contact's name and its first phone, cut to 30 characters.
        std::u16string number(getItemText(keypadNumberField).view().substr(0, 30));
        if (number.empty())
            return;
        _contact_t contact{};
        wideCopy(contact.name, number);
        wideCopy(contact.phones[0].number, number);
        contact.phones[0].kind = 2;  // Home
        openContacts(&contact);
        return;
    }
    case audioCommand: {
        ConfigDialog settings(engine, &theConfig);
        settings.setTheme(currentTheme());
        settings.doModal(hwnd);
        return;
    }
    case minimizeCommand:
        if (hwnd)
            hwnd->showMinimized();
        return;
    default:
        break;
    }
    // Each count is read under its own lock, and the locks are released before the range checks.
    int historyCount;
    {
        oxAutoLock hold(lock_);
        historyCount = callHistory.count();
    }
    int services;
    {
        oxAutoLock hold(recordsLock());
        services = serviceList.count();
    }
    if (command >= historyCommandBase && command <= historyCommandBase + historyCount) {
        _callentry_t entry{};
        {
            oxAutoLock hold(lock_);
            if (!callHistory.get(command - historyCommandBase - 1, entry))
                return;
        }
        setItemText(keypadNumberField, entry.number);
    } else if (command >= themeCommandBase && command <= themeCommandBase + themeCount()) {
        changeTheme(command - themeCommandBase - 1);
    } else if (command >= serviceCommandBase && command <= serviceCommandBase + services) {
        openService(command - serviceCommandBase - 1);
    }
}

// Applies the theme by its index and saves its name in the configuration as application/theme.
void ZavolyDialog::changeTheme(int index)
{
    setTheme(themeByIndex(index));
    oxStr name = themeName(index);
    theConfig.setValue(u"application", u"theme", name.text());
    theConfig.save();
    if (hwnd) {
        hwnd->update();
        // Hiding and showing the window makes every control paint again in the new theme.
        ShowWindow(hwnd, SW_HIDE);
        ShowWindow(hwnd, SW_SHOW);
    }
}

void ZavolyDialog::openContacts(const _contact_t* prefill)
{
    // A prefilled contact opens the contacts dialog with 0 as its second argument, and a plain
    // list opens it with 1.
    ContactsDialog contacts(kContactListFile, prefill ? 0 : 1, prefill);
    contacts.setTheme(currentTheme());
    // Only contactsCallNow with a phone index from 0 to 3 puts a number into the field.
    if (contacts.doModal(hwnd) != contactsCallNow || contacts.selectedPhone < 0 || contacts.selectedPhone > 3)
        return;
    std::u16string number(fieldView(contacts.workContact.phones[contacts.selectedPhone].number));
    setItemText(keypadNumberField, number.c_str());
}

void ZavolyDialog::openService(int index)
{
    _zavolyservice_t service{};
    {
        oxAutoLock hold(recordsLock());
        if (!serviceList.get(index, service))
            return;
    }
    // The page's window belongs to the window that owns this one (the application's).
    HWND owner = GetParent(hwnd) ? GetParent(hwnd) : hwnd;
    // A non-zero status shows an error box. Otherwise post_proc bit 2 closes the window with 11.
    // Failing that, bit 1 provisions the account again through provider_ and refreshes the credit
    // only when that returns 0.
    int status = openServicePage(service, owner, hwnd);
    if (status != 0) {
        // A plain system box, not the themed one.
        oxStr text = oxStr::format(u"Navigation error. Error number %lu", static_cast<unsigned long>(status));
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("ZAVOLY Error"), QString::fromUtf16(text.text()), QMessageBox::Ok, hwnd);
        box.exec();
    } else if (service.post_proc & 2) {
        closeWindow(11);
    } else if (service.post_proc & 1) {
        provider_.push([this] {
            if (provisionAccount() == 0)
                updateCreditLine();
        });
    }
}

// Opens a service's web page and returns 0, or the first non-zero status. The product's public key
// is exported and posted to the service URL as the form field pki, in a web host window of the
// service's width and height. The page is then waited on in a message loop that endLoopMessage
// ends.
int openServicePage(const _zavolyservice_t& service, HWND owner, HWND mainWindow)
{
    ProviderEndpoint endpoint = providerEndpoint();
    zavolyAuth auth(kProductName, endpoint.host.c_str(), endpoint.port, ZAVOLY_PROVISIONING_PATH);
    oxBlob pki;
    if (int rc = auth.exportPublicKey(pki))
        return rc;
    zavoly_webhostwndFactory factory;
    webhostwnd* host = createWebHostWindow(factory, RECT{0, 0, service.width, service.height}, owner, kProductName);
    // A web host window that could not be created gives status 6.
    if (!host)
        return 6;
    // The exported key's bytes are used as a nul-terminated string.
    std::string body = "pki=" + std::string(reinterpret_cast<const char*>(pki.data()));
    ShowWindow(host->hwnd, SW_SHOW);
    std::u16string url(fieldView(service.url));
    HWND page = host->hwnd;
    int status = host->navigate(url.c_str(), body.data(), body.size(), u"Content-Type: application/x-www-form-urlencoded");
    // The host is released straight after navigate. From here on, only the saved window handle is
    // used.
    host->release();
    if (status != 0) {
        // Nothing to show: the window goes with the error.
        if (IsWindow(page))
            DestroyWindow(page);
        return status;
    }
    // A page closed while it was still loading has already said so: no loop to wait in.
    if (IsWindow(page))
        oxApplication::messageLoop(0, ZavolyDialog::endLoopMessage, mainWindow);
    return 0;
}

// --- call flow ------------------------------------------------------------------------------------

std::u16string ZavolyDialog::remoteNumber(const char* remote, size_t length)
{
    std::u16string text = wideFromNarrow(std::string_view(remote ? remote : "", remote ? std::min<size_t>(length, 128) : 0));
    size_t start = text.find(u"<sip:");
    if (start != std::u16string::npos) {
        start += 5;
    } else {
        start = text.find(u"sip:");
        if (start == std::u16string::npos)
            return {};
        start += 4;
    }
    size_t at = text.find(u'@', start);
    if (at == std::u16string::npos)
        return {};
    return text.substr(start, std::min<size_t>(at - start, 63));
}

// Maps a final SIP status to the call's end text. 500 and 484 share "Invalid number", and any
// unlisted status gives "Unknown failure".
const char16_t* ZavolyDialog::disconnectText(int status)
{
    switch (status) {
    case 200: return u"Disconnected";
    case 480: return u"No asnwer";
    case 487: return u"Cancelled";
    case 500:
    case 484: return u"Invalid number";
    case 404: return u"Not found";
    case 486: return u"Destination busy";
    case 603: return u"Declined";
    case 403: return u"Forbidden";
    case 401: return u"Unauthorized";
    default: return u"Unknown failure";
    }
}

// Updates the window for one call's new state. The first argument is not used. A call id of -1, or
// a call whose info cannot be read, counts as state 0.
int ZavolyDialog::onCallEvent(int, int callId)
{
    pjsua_call_info info{};
    bool known = callId != -1 && engine && engine->getCallInfo(callId, &info) == PJ_SUCCESS;
    int state = known ? static_cast<int>(info.state) : 0;
    std::u16string number = known ? remoteNumber(info.remote_info.ptr, static_cast<size_t>(info.remote_info.slen))
                                  : std::u16string();
    // A call refused as busy keeps reporting until it is gone; it must not touch the display.
    if (state != PJSIP_INV_STATE_INCOMING && state != 0 && engine) {
        int current = engine->getCurrentCall();
        if (current != -1 && current != callId)
            return 0;
    }
    oxStr text;
    switch (state) {
    case 0:
        writeStatusLine(currentStatusText());
        return 0;
    case PJSIP_INV_STATE_CALLING:
        enableItem(keypadCall, false);
        text = oxStr::format(u"Calling [%s]", number.c_str());
        break;
    case PJSIP_INV_STATE_INCOMING: {
        // An incoming call that arrives while another call is active is refused with 486 and never
        // shown.
        int current = engine->getCurrentCall();
        if (current != callId && current != -1) {
            engine->hangupCall(callId, 486);
            return 0;
        }
        post(restoreMessage);
        text = oxStr::format(u"Incoming [%s]", number.c_str());
        break;
    }
    case PJSIP_INV_STATE_EARLY:
        break;
    case PJSIP_INV_STATE_CONNECTING:
        text = u"Call in progress...";
        break;
    // When a call connects, its id is recorded. For a provisioned account with no rate yet, one
    // lookup is started. A rate already known is shown at once, and an unprovisioned account shows
    // an unknown rate.
    case PJSIP_INV_STATE_CONFIRMED: {
        bool provider = accountCopy().provisioned != 0;
        bool known_rate = false;
        double rate = 0;
        bool lookUp = false;
        unsigned generation = 0;
        {
            oxAutoLock hold(lock_);
            connectedCall_ = callId;
            if (rateInfo.network_type == 0 && provider) {
                // rateLookupPending_ keeps a repeated CONFIRMED report from starting a second
                // lookup. The generation lets lookUpRate drop an answer that arrives after the
                // call has ended.
                if (!rateLookupPending_) {
                    // The credit's elapsed time counts from the start of the rate lookup.
                    callStartTick = tickCount();
                    rateLookupPending_ = lookUp = true;
                    generation = callGeneration_;
                }
            } else if (rateInfo.network_type != 0) {
                known_rate = true;
                rate = rateInfo.rate;
            }
        }
        if (lookUp) {
            // The text follows when the provider has answered.
            provider_.push([this, generation, number] { lookUpRate(generation, number); });
        } else if (known_rate) {
            text = oxStr::format(u"In Call - \u20ac%5.4f/min", rate);
            updateCreditLine();
        } else if (!provider) {
            text = u"In Call - Unknown rate";
        }
        break;
    }
    case PJSIP_INV_STATE_DISCONNECTED: {
        int status = static_cast<int>(info.last_status);
        {
            // A connected call that this phone ends carries the code it was ended with (487);
            // it was answered all the same, and it cost credit.
            oxAutoLock hold(lock_);
            if (connectedCall_ == callId)
                status = 200;
            connectedCall_ = -1;
        }
        text = disconnectText(status);
        // Only an answered call of a provisioned account provisions the account again, which then
        // refreshes the credit.
        if (status == 200 && accountCopy().provisioned)
            provider_.push([this] { provisionAfterCall(); });
        // Selecting the whole number means the next digit typed replaces it.
        sendItem(keypadNumberField, EM_SETSEL, 0, -1, 1);
        // The call counts as outgoing when this phone was the calling side (UAC).
        addHistoryEntry(number.c_str(), info.role == PJSIP_ROLE_UAC, status == 200);
        {
            oxAutoLock hold(lock_);
            callStartTick = 0;
            rateInfo = _rateinfo_t{};
            rateLookupPending_ = false;
            // Clears every per-call value. Raising the generation makes a lookUpRate still running
            // discard its result.
            ++callGeneration_;
        }
        post(restartTimerMessage);
        enableItem(keypadCall, true);
        break;
    }
    default:
        // Shown for any state without a case of its own.
        text = u"Whut????";
        break;
    }
    // EARLY, and a CONFIRMED call still waiting for its rate, leave the status line as it is.
    if (text.length() > 0)
        writeStatusLine(text);
    post(focusNumberMessage);
    return 0;
}

// Asks the provider for the rate of the number called, outside any lock. A network_type of 0 in
// the answer means no rate. The result is applied only while generation still matches
// callGeneration_.
void ZavolyDialog::lookUpRate(unsigned generation, std::u16string number)
{
    _sipserveraccount_t account = accountCopy();
    ProviderEndpoint endpoint = providerEndpoint();
    _rateinfo_t rate{};
    int result = lookupRate(account, endpoint.host.c_str(), endpoint.port, ZAVOLY_RATE_PATH, number.c_str(), rate);
    oxStr text;
    {
        oxAutoLock hold(lock_);
        if (generation != callGeneration_)
            return;  // the call ended meanwhile
        rateLookupPending_ = false;
        if (result == 0 && rate.network_type != 0) {
            rateInfo = rate;
            text = oxStr::format(u"In Call - \u20ac%5.4f/min", rate.rate);
        } else {
            text = u"In Call - Unknown rate";
        }
    }
    writeStatusLine(text);
    updateCreditLine();
}

void ZavolyDialog::provisionAfterCall()
{
    provisionAccount();
    updateCreditLine();
}

// Builds the status text from the account's registration state and enables Call only at 200. A
// state that cannot be read counts as 0. For username 5551 at 200 the text is "5551 - Ready", or
// "005551 - Ready" for a provisioned account. This runs on every timer tick.
int ZavolyDialog::onRegistrationEvent(int accId)
{
    int status = 0;
    pjsua_acc_info info{};
    if (engine && engine->getAccountInfo(accId, &info) == PJ_SUCCESS)
        status = static_cast<int>(info.status);
    enableItem(keypadCall, false);
    _sipserveraccount_t account = accountCopy();
    const char16_t* suffix = u" - Failure";
    switch (status) {
    case 200: suffix = u" - Ready"; break;
    case 403: suffix = u" - Forbidden"; break;
    case 504: suffix = u" - Timed Out"; break;
    case 503: suffix = u" - No Service"; break;
    case 502: suffix = u" - Bad gateway"; break;
    case 501: suffix = u" - Not implemented"; break;
    case 408: suffix = u" - Request Timeout"; break;
    default: break;
    }
    bool report = false, explain = false;
    {
        oxAutoLock hold(lock_);
        // recordsLock() is taken while lock_ is held here, so those two locks are taken in that
        // order.
        statusText = oxStr::format(u"%s%s%s", account.provisioned ? u"00" : u"", account.username, suffix);
        // Below 200 the registration is still under way (0: no answer yet, 100: trying): that is
        // neither reported nor explained as a failure; the final answer follows.
        if (status >= 200 && status != lastReportedStatus) {
            report = true;
            lastReportedStatus = status;
            bool newKey;
            {
                oxAutoLock records(recordsLock());
                newKey = versionRecord.new_key != 0;
            }
            // A failure is always explained. A success is explained only when the version record
            // holds a new key, and that is when the welcome dialog appears.
            explain = status != 200 || newKey;
        }
    }
    if (status == 200)
        enableItem(keypadCall, true);
    if (report) {
        oxStr query = oxStr::format(u"sipstatus=%d", status);
        std::u16string text(query.view());
        // The report is sent through provider_ as "sipstatus=" followed by the status, for example
        // "sipstatus=403".
        provider_.push([text] { reportStatus(text.c_str()); });
    }
    if (explain)
        post(registrationResultMessage, static_cast<WPARAM>(status));
    return 0;
}

// Builds the text of a failed registration: a heading, then the reason quoted from string resource
// 10000 + status (10403 for 403), then the explanation found for that status. 502 and 504 share
// the network-down text.
oxStr ZavolyDialog::registrationFailureText(int status)
{
    // What follows the quoted reason, by status; any other status asks to contact the maker.
    static constexpr const char16_t* networkDown =
        u"\r\nYour VoIP providers network is out of order at the moment. Please try again later.";
    static const struct {
        int status;
        const char16_t* explanation;
    } explanations[] = {
        {403, u"\r\nYour credentials are invalid. Please check the spelling of your username and password. "},
        {503, u"\r\nZAVOLY is requesting an option that is currently not available at your VoIP provider. "
              u"Please contact your provider for further information."},
        {502, networkDown},
        {504, networkDown},
        {501, u"\r\nZAVOLY is requesting an option that is not implemented by your VoIP provider. "
              u"Please contact your provider for further information."},
        {408, u"Please check you internet connection first. Next make sure that your firewall or router is "
              u"not blocking outbound connections to UDP port 5060. At last check if your router NAT is properly "
              u"configured. If everything seems to be in order contact your ISP as it might be blocking VoIP."},
    };
    oxStr text = u"Registration failed with the following error\r\n'";
    text.append(oxStr::loadString(&oxModule::program(), 10000u + static_cast<unsigned>(status)));
    text.append(u"'.\r\n\r\n");
    for (const auto& known : explanations) {
        if (known.status == status) {
            text.append(known.explanation);
            return text;
        }
    }
    // Any status without an explanation ends with the maker's name and address.
    text.append(u"\r\nAn unforseen error has occurred. Please contact ");
    text.append(ZAVOLY_MAKER_NAME);
    text.append(u" at ");
    text.append(ZAVOLY_MAKER_URL);
    text.append(u".");
    return text;
}

void ZavolyDialog::onRegistrationResult(int status)
{
    // Status 200 opens the welcome dialog. If it ends with 11, the test number is put in the field
    // and a click on Call is posted, which dials it.
    if (status == 200) {
        FirstTimeDialog welcome;
        welcome.setTheme(currentTheme());
        if (welcome.doModal(hwnd) == 11) {
            setItemText(keypadNumberField, testNumber);
            PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(keypadCall, BN_CLICKED), reinterpret_cast<LPARAM>(item(keypadCall)));
        }
        return;
    }
    oxStr text = registrationFailureText(status);
    // Any other status is shown in the themed message box.
    showMessage(hwnd, currentTheme(), u"ZAVOLY - Registration", text.text(), 0);
}
