// What the tests of web pages share: one QApplication on the offscreen platform, and a bounded
// wait that keeps the events flowing.
#pragma once

#include <QApplication>
#include <QElapsedTimer>

#include <functional>

#include "ui/framework/oxWebHost.h"

inline QApplication* webApp(const char* name)
{
    static QApplication* app = [name] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
        static int argc = 1;
        static char* argv[] = {const_cast<char*>(name), nullptr};
        return new QApplication(argc, argv);
    }();
    return app;
}

// Processes events until `done` holds, for at most `ms` (a bound on a wait, not a timing check).
inline bool waitFor(const std::function<bool()>& done, int ms = 30000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}
