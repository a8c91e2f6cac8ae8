// What the phone dialog tests share: one QApplication on the offscreen platform, a temporary
// working folder, and a way to act as the user inside a dialog's modal loop.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "ui/framework/oxDialog.h"
#include "ui/framework/oxUser.h"
#include "ui/framework/oxWindowRecord.h"

inline QApplication* phoneApp()
{
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "ui_phone_tests";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return app;
}

// What a dialog gives when the script left it open.
inline constexpr intptr_t leftOpen = -99;

// Runs the dialog modally and, once its loop runs, `script` with the dialog's window. A dialog
// the script leaves open is ended with leftOpen.
inline intptr_t runModal(oxDialog& dialog, const std::function<void(HWND)>& script, HWND parent = nullptr)
{
    QTimer::singleShot(0, [&dialog, script] {
        HWND w = dialog.handle();
        if (!w)
            return;
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
        QTest::qWait(10);
        script(w);
        HWND still = dialog.handle();
        if (still && IsWindow(still) && !oxWindowRecord::of(still)->ended)
            EndDialog(still, leftOpen);
    });
    return dialog.doModal(parent);
}

inline QWidget* control(HWND dialog, int id) { return dialog->findChild<QWidget*>(QString::number(id)); }

inline void click(HWND dialog, int id)
{
    QWidget* w = control(dialog, id);
    ASSERT_NE(w, nullptr) << id;
    QTest::mouseClick(w, Qt::LeftButton);
}

// Key presses for each character (letters beyond ASCII come as text, as from an input method).
inline void typeKeys(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        if (c.unicode() < 128) {
            QTest::keyClicks(w, QString(c));
        } else {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &press);
        }
    }
}

// Types into an edit field as the user would: select all, then the keys.
inline void typeInto(HWND dialog, int id, const QString& text)
{
    QWidget* w = control(dialog, id);
    ASSERT_NE(w, nullptr) << id;
    w->setFocus();
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(w, Qt::Key_Delete);
    else
        typeKeys(w, text);
}

// Clicks row `row` of a list box (twice: a double click as well).
inline void pickRow(QListWidget* list, int row, bool twice = false)
{
    QPoint at = list->visualItemRect(list->item(row)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    if (twice)
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

inline std::string fileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Equal files, or where they part.
inline ::testing::AssertionResult sameBytes(const std::string& actual, const std::string& expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    return ::testing::AssertionFailure() << actual.size() << " bytes against " << expected.size()
                                         << " expected, first difference at offset " << at;
}

// List files alike in everything but the iteration cursor (header bytes 16-19), which only says
// where the last search through the list stopped.
inline ::testing::AssertionResult sameList(std::string actual, std::string expected)
{
    for (std::string* file : {&actual, &expected})
        if (file->size() >= 20)
            file->replace(16, 4, 4, '\0');
    return sameBytes(actual, expected);
}

// A fresh temporary working folder for each test; the lists are opened by relative name.
class PhoneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        phoneApp();
        ASSERT_TRUE(dir.isValid());
        previous = std::filesystem::current_path();
        std::filesystem::current_path(dir.path().toStdString());
    }
    void TearDown() override { std::filesystem::current_path(previous); }
    std::filesystem::path path(const char* name) const { return std::filesystem::path(dir.path().toStdString()) / name; }

    QTemporaryDir dir;
    std::filesystem::path previous;
};
