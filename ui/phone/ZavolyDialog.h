// ZavolyDialog: the phone window (template 103): the display, the keypad and editing keys, the
// call and hang-up buttons, the status timer and the menu; and, as the engine's event sink, the
// call flow and the status texts.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "core/lists.h"
#include "core/oxLock.h"
#include "engine/PjsipInterfaces.h"
#include "provider/records.h"
#include "ui/framework/oxControl.h"
#include "ui/framework/oxMenu.h"
#include "ui/phone/DragWindowHelper.h"
#include "ui/phone/ProviderQueue.h"
#include "ui/phone/ZavolyBaseDialog.h"

class ZavolyDialog : public ZavolyBaseDialog, public _IPjsipEvents {
public:
    static constexpr UINT statusTimer = 51000;
    static constexpr UINT registrationResultMessage = 51100;
    static constexpr UINT endLoopMessage = WM_USER + 2;
    static constexpr int historyCommandBase = 50300;
    static constexpr int themeCommandBase = 50400;
    static constexpr int serviceCommandBase = 50500;
    static constexpr const char16_t* testNumber = u"0089999998";
    // The window's own controls (the keypad's are in oxControl.h) and the menu's fixed commands.
    static constexpr int logoControl = 1058;
    static constexpr int statusLine = 1019;
    static constexpr int creditLine = 1020;
    static constexpr int accountLine = 1022;
    static constexpr int menuButton = 1025;
    static constexpr int displayFrame = 1028;
    static constexpr int exitCommand = 32770;
    static constexpr int loginCommand = 32776;
    static constexpr int aboutCommand = 32777;
    static constexpr int listContactsCommand = 32778;
    static constexpr int addContactCommand = 32779;
    static constexpr int audioCommand = 32787;
    static constexpr int minimizeCommand = 32789;

    explicit ZavolyDialog(_IPjsipEngine* engine);
    ~ZavolyDialog() override;

    LRESULT handleMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT onInitDialog(HWND window, LPARAM lParam) override;
    LRESULT onDrawItem(HWND window, int controlId, DRAWITEMSTRUCT* item) override;
    LRESULT onCommand(HWND window, int notifyCode, int controlId, HWND control) override;
    LRESULT onMouseMove(HWND window, UINT keys, int x, int y) override;
    LRESULT onLButtonDown(HWND window, UINT keys, int x, int y) override;
    LRESULT onLButtonUp(HWND window, UINT keys, int x, int y) override;
    LRESULT onTimer(HWND window, int timerId, LPARAM lParam) override;

    // _IPjsipEvents: the SIP worker thread (and the window itself).
    int onCallEvent(int accId, int callId) override;
    int onRegistrationEvent(int accId) override;

    void closeWindow(int result);
    void updateAccountLine();
    void updateCreditLine();
    void addHistoryEntry(const char16_t* number, bool outgoing, bool answered);

    // The command of a menu item, as if it had been chosen.
    void runMenuCommand(int command);
    // The popup as showMenu fills it (the caller destroys nothing: the menu owns its items).
    void fillMenu(oxMenu& popup);

    oxStr currentStatusText();
    // True while the provider thread has work (tests wait for it).
    bool providerBusy() { return provider_.busy(); }
    // The remote party's user part as the status line and the history show it.
    static std::u16string remoteNumber(const char* remote, size_t length);
    // The registration failure text for a status code (without the title).
    static oxStr registrationFailureText(int status);
    // The status text of a finished call by its last status code.
    static const char16_t* disconnectText(int status);

protected:
    void onKeypad(int controlId);
    void onCallButton();
    void onHangupButton();
    void showMenu();
    void fillHistoryMenu(oxMenu& menu);
    void fillServiceMenu(oxMenu& menu);
    void fillThemeMenu(oxMenu& menu);
    void changeTheme(int index);
    void openService(int index);
    // The contacts dialog (its add page with `prefill`, else its list); a number chosen with
    // "Call Now" goes into the number field, not dialled.
    void openContacts(const _contact_t* prefill);
    void onRegistrationResult(int status);
    void drawLogo(DRAWITEMSTRUCT* item);
    void writeStatusLine(const oxStr& text);
    void lookUpRate(unsigned generation, std::u16string number);
    void provisionAfterCall();

    DragWindowHelper dragHelper;
    CallList callHistory;
    _IPjsipEngine* engine;
    _rateinfo_t rateInfo{};
    uint32_t callStartTick = 0;
    int statusPeriod = 5000;
    oxStr statusText;
    std::vector<std::unique_ptr<oxButtonCtl>> keypadButtons;
    oxEditCtl numberField;

private:
    static constexpr UINT focusNumberMessage = WM_USER + 60;
    static constexpr UINT restoreMessage = WM_USER + 61;
    static constexpr UINT restartTimerMessage = WM_USER + 62;
    static constexpr UINT restoreDevicesMessage = WM_USER + 63;

    // Guards callHistory, statusText, rateInfo, callStartTick and the lookup's bookkeeping.
    oxLock lock_;
    unsigned callGeneration_ = 0;  // counts finished calls; a late rate answer of an old call is dropped
    bool rateLookupPending_ = false;
    int connectedCall_ = -1;  // the call that reached CONFIRMED, until it ends
    std::atomic<bool> subscribed_{false};
    ProviderQueue provider_;
};

// Shows a provider service page in a web window owned by `owner`, posting the user's key to it,
// and runs a local loop (dialog keys for `mainWindow`) until that window closes. 0, 6 when the
// window cannot be made, or the key's or the navigation's error number (the window is then gone).
int openServicePage(const _zavolyservice_t& service, HWND owner, HWND mainWindow);

// Milliseconds of a steady clock, wrapping at 2^32.
uint32_t tickCount();
