// What the framework's GUI tests share: one QApplication on the offscreen platform and a dialog
// object that records the messages it is given.
#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "ui/framework/oxDialog.h"
#include "ui/framework/oxUser.h"

inline QApplication* guiApp()
{
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "ui_framework_tests";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return app;
}

struct Message {
    HWND window;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// Records every message; `onMessage` may answer (a nonzero answer is returned as handled).
class RecordingDialog : public oxDialog {
public:
    using oxDialog::oxDialog;
    LRESULT handleMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        messages.push_back({window, msg, wParam, lParam});
        if (msg == WM_INITDIALOG)
            boundAtInit = fromHandle(window) == this;
        return onMessage ? onMessage(window, msg, wParam, lParam) : 0;
    }
    // Commands as (control id, notification code).
    std::vector<std::pair<int, int>> commands() const
    {
        std::vector<std::pair<int, int>> out;
        for (const auto& m : messages)
            if (m.msg == WM_COMMAND)
                out.emplace_back(LOWORD(m.wParam), HIWORD(m.wParam));
        return out;
    }
    std::vector<Message> messages;
    bool boundAtInit = false;
    std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> onMessage;
};

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override { guiApp(); }
};
