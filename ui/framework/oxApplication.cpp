/*
 * Qt-backed oxApplication: registering the window class keeps the window procedure and menu number
 * and sets the program-wide window icon. createMainWindow builds a top-level widget registered
 * with that procedure, and messageLoop runs a nested Qt event loop. run and exit do nothing and
 * return 0.
 */
#include "ui/framework/oxApplication.h"

#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QWidget>

#include "ui/framework/oxDraw.h"
#include "ui/framework/oxUser.h"
#include "ui/framework/oxWindowRecord.h"

int oxApplication::run(int) { return 0; }
int oxApplication::exit() { return 0; }

int oxApplication::registerWindowClass(const char16_t*, oxWndProc wndProc, int iconId, int menuId)
{
    if (!qApp)
        return ERROR_INVALID_HANDLE;
    windowProc_ = wndProc;
    menuId_ = menuId;
    QIcon icon;
    // The icon gets four sizes so Qt can choose one for each place it is shown.
    for (int size : {16, 32, 48, 64})
        icon.addPixmap(oxLoadIcon(iconId, size));
    QApplication::setWindowIcon(icon);
    return 0;
}

int oxApplication::createMainWindow(oxWindow& window, uint32_t style)
{
    if (!qApp)
        return ERROR_INVALID_HANDLE;
    auto* widget = new QWidget(nullptr, Qt::Window);
    widget->setWindowTitle(QString::fromUtf16(name.text() ? name.text() : u""));
    widget->setObjectName(QStringLiteral("oxMainWindow"));
    // Without a registered procedure the window runs oxBuiltinProc.
    oxRegisterWindow(widget, oxWindowKind::Generic, 0, style, windowProc_ ? windowProc_ : oxBuiltinProc);
    window.attach(widget);
    return 0;
}

WPARAM oxApplication::messageLoop(int, UINT stopMessage, HWND)
{
    oxInstallRouter();
    QEventLoop loop;
    oxLoopFrame frame;
    frame.loop = &loop;
    frame.stopMessage = stopMessage;
    // The frame is on oxLoopFrames only while exec runs, so the list holds only running loops;
    // lastWParam is read from it after the loop ends.
    oxLoopFrames().push_back(&frame);
    loop.exec();
    std::erase(oxLoopFrames(), &frame);
    return frame.lastWParam;
}
