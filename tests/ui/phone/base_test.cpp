// The themed base: placement beside the opener, dragging, theme changes and owner-drawn buttons.
#include <QCursor>
#include <QImage>
#include <QPainter>

#include "PhoneTest.h"
#include "ui/framework/oxGdi.h"
#include "ui/phone/FirstTimeDialog.h"

namespace {

using BaseDialogTest = PhoneTest;

// The window's frame rectangle in desktop coordinates.
RECT windowRect(HWND w)
{
    RECT r;
    GetWindowRect(w, &r);
    return r;
}

struct PlacementCase {
    const char* name;
    bool withParent;
    // For example, 150 leaves one and a half dialog widths between the parent's right edge and the
    // desktop's right edge.
    int roomRightOfParent;  // desktop right minus the parent's right edge, in dialog widths (x100)
};

TEST_F(BaseDialogTest, PlacesBesideTheParentSlidingLeftAtTheDesktopEdgeOrCentred)
{
    const PlacementCase cases[] = {
        {"room on the right: flush against the parent", true, 150},
        {"exactly the dialog's width: still flush", true, 100},
        {"too little room: slid left to the desktop edge", true, 40},
        {"no parent: centred on the desktop", false, 0},
    };
    RECT desktop;
    oxWindow::desktopRect(desktop);
    int width = 0;
    {
        // A first dialog is opened only to measure the width that all placements are checked
        // against.
        FirstTimeDialog probe;
        runModal(probe, [&](HWND w) { width = w->width(); });
    }
    ASSERT_GT(width, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget parentWindow;
        oxWindow parentObject;
        // With a width of 400 and a room of 40, parentRight is desktop.right minus 160.
        int parentRight = desktop.right - width * c.roomRightOfParent / 100;
        parentWindow.setGeometry(parentRight - 200, 40, 200, 300);
        parentWindow.show();
        // After show() the frame may sit elsewhere than setGeometry asked. The move shifts the
        // window so its right edge lands on parentRight.
        parentWindow.move(parentWindow.pos() + QPoint(parentRight - windowRect(&parentWindow).right, 0));
        // Attached only for the dialog's run and detached afterwards.
        parentObject.attach(&parentWindow);
        const RECT parentRect = windowRect(&parentWindow);
        // The parent's real edges, taken after it was shown, are what the expectations use.
        parentRight = parentRect.right;
        FirstTimeDialog dialog;
        RECT placed{};
        runModal(dialog, [&](HWND w) { placed = windowRect(w); }, c.withParent ? &parentWindow : nullptr);
        parentObject.detach();
        int w = placed.right - placed.left, h = placed.bottom - placed.top;
        EXPECT_EQ(w, width);
        if (!c.withParent) {
            EXPECT_EQ(placed.left, (desktop.right - w) / 2);
            EXPECT_EQ(placed.top, (desktop.bottom - h) / 2);
        } else if (c.roomRightOfParent >= 100) {
            EXPECT_EQ(placed.left, parentRight);
            EXPECT_EQ(placed.top, parentRect.top);
        } else {
            // Too little room: the right edge stays on the desktop edge and the top stays level
            // with the parent.
            EXPECT_EQ(placed.left, desktop.right - w);
            EXPECT_EQ(placed.top, parentRect.top);
        }
    }
}

// The user moves the mouse to a desktop point over the window (the cursor goes along).
void moveMouse(HWND w, QPoint global, bool pressed)
{
    // The cursor is moved first, so QCursor::pos() agrees with the event.
    QCursor::setPos(global);
    // During a drag the grabbing widget gets the moves, so the event goes to it when there is one.
    QWidget* target = QWidget::mouseGrabber() ? QWidget::mouseGrabber() : w;
    QMouseEvent move(QEvent::MouseMove, QPointF(target->mapFromGlobal(global)), QPointF(global), Qt::NoButton,
                     pressed ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
}

TEST_F(BaseDialogTest, DragMovesTheWindowByTheMousesTravelAndAMoveWithoutPressMovesNothing)
{
    FirstTimeDialog dialog;
    RECT start{}, afterHover{}, afterDrag{}, afterRelease{};
    runModal(dialog, [&](HWND w) {
        start = windowRect(w);
        // Hovering over the title bar and beyond, no button down.
        QPoint grip = w->mapToGlobal(QPoint(20, 8));
        moveMouse(w, grip, false);
        moveMouse(w, grip + QPoint(50, 30), false);
        afterHover = windowRect(w);
        // Press on the (disabled) title bar, drag, release.
        QCursor::setPos(grip);
        QWidget* title = control(w, firstTimeTitle);
        // The press lands on the title control at the grip point. That point is the origin the
        // drag measures from.
        QTest::mousePress(title, Qt::LeftButton, Qt::NoModifier, QPoint(20, 8));
        moveMouse(w, grip + QPoint(30, 10), true);
        // Only the travel from the grip counts, so after the second move the window sits at (-25,
        // 17) from its start. The earlier (30, 10) leaves no trace.
        moveMouse(w, grip + QPoint(-25, 17), true);
        afterDrag = windowRect(w);
        QCursor::setPos(grip + QPoint(-40, 21));
        // The release goes to the grabber if there is one, at (-40, 21) from the grip.
        QTest::mouseRelease(QWidget::mouseGrabber() ? QWidget::mouseGrabber() : w, Qt::LeftButton, Qt::NoModifier,
                            w->mapFromGlobal(grip + QPoint(-40, 21)));
        afterRelease = windowRect(w);
        EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
        // After the release, moves do nothing again.
        moveMouse(w, grip + QPoint(100, 100), false);
        EXPECT_EQ(windowRect(w), afterRelease);
    });
    EXPECT_EQ(afterHover, start);
    EXPECT_EQ(afterDrag.left - start.left, -25);
    EXPECT_EQ(afterDrag.top - start.top, 17);
    // Releasing ends the drag at the cursor's last position.
    EXPECT_EQ(afterRelease.left - start.left, -40);
    EXPECT_EQ(afterRelease.top - start.top, 21);
}

QRgb surfacePixel(HWND w)
{
    QImage shot = w->grab().toImage();
    // The pixel three in from the bottom right corner.
    return shot.pixel(shot.width() - 3, shot.height() - 3);  // the surface's corner, clear of controls
}

TEST_F(BaseDialogTest, ThemeChangeRepaintsTheBackgroundWithTheNewBrush)
{
    FirstTimeDialog dialog;
    dialog.setTheme(themeByIndex(0));
    QRgb before = 0, after = 0;
    LRESULT dialogBrush = 0, staticBrush = 0;
    runModal(dialog, [&](HWND w) {
        before = surfacePixel(w);
        dialog.setTheme(themeByIndex(1));
        QTest::qWait(20);
        after = surfacePixel(w);
        // Both colour messages are sent with the same DC. A dialog brush equal to the static brush
        // shows that labels are painted with the dialog's background brush.
        HDC dc = oxCreateRecorderDC();
        dialogBrush = SendMessage(w, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc), 0);
        staticBrush = SendMessage(w, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), 0);
        DeleteDC(dc);
    });
    EXPECT_EQ(oxColorRef(QColor(before)), themeByIndex(0).background);
    EXPECT_EQ(oxColorRef(QColor(after)), themeByIndex(1).background);
    EXPECT_NE(dialogBrush, 0);
    EXPECT_EQ(dialogBrush, staticBrush);
}

// A theme whose button colours all differ, so every pixel says what drew it.
_theme_t buttonTheme()
{
    _theme_t t = themeByIndex(0);
    t.buttonFace = RGB(250, 250, 250);
    t.buttonBorder = RGB(0, 0, 255);
    t.buttonDarkShadow = RGB(255, 0, 0);
    t.buttonText = RGB(0, 128, 0);
    t.grayText = RGB(200, 0, 200);
    return t;
}

// textBox is the bounding box of every pixel that is not button face. The two counts are pixels
// close to the normal text colour and pixels close to the gray text colour.
struct Drawn {
    QImage image;
    QRect textBox;
    int textPixels = 0;
    int grayPixels = 0;
};

class ButtonProbe : public FirstTimeDialog {
public:
    Drawn draw(HWND button, UINT state)
    {
        Drawn out;
        out.image = QImage(90, 26, QImage::Format_ARGB32);
        // The black fill makes any pixel the handler leaves unpainted stand apart from the face
        // colour.
        out.image.fill(Qt::black);
        {
            QPainter painter(&out.image);
            HDC dc = oxCreatePainterDC(&painter);
            // A full-redraw request for the OK button, drawn into a 90 by 26 rectangle. Only the
            // state changes between calls.
            DRAWITEMSTRUCT item{ODT_BUTTON, UINT(firstTimeOk), 0, ODA_DRAWENTIRE, state, button, dc, {0, 0, 90, 26}, 0};
            // Calls the dialog's owner-draw handler directly, with the dialog's own handle.
            onDrawItem(handle(), firstTimeOk, &item);
            DeleteDC(dc);
        }
        const _theme_t t = buttonTheme();
        // Only the inside is scanned, x 10 to 79 and y 4 to 22, so the outline is never counted as
        // text.
        for (int y = 4; y < 23; ++y)
            for (int x = 10; x < 80; ++x) {
                COLORREF c = oxColorRef(out.image.pixelColor(x, y));
                if (c == t.buttonFace)
                    continue;
                out.textBox |= QRect(x, y, 1, 1);
                // Near which text colour (anti-aliased edges, blends with the face, count for neither).
                auto distance = [c](COLORREF o) {
                    return std::abs(int(GetRValue(c)) - int(GetRValue(o))) + std::abs(int(GetGValue(c)) - int(GetGValue(o))) +
                           std::abs(int(GetBValue(c)) - int(GetBValue(o)));
                };
                // Distance is the sum of the three channel differences. A half blend of text
                // (0,128,0) with the face is (125,189,125). That is 311 from the text colour and
                // 339 from gray, so it counts for neither.
                if (distance(t.buttonText) < 150)
                    ++out.textPixels;
                else if (distance(t.grayText) < 150)
                    ++out.grayPixels;
            }
        return out;
    }
};

TEST_F(BaseDialogTest, ButtonsDrawnPressedFocusedAndDisabledAsThemed)
{
    ButtonProbe dialog;
    dialog.setTheme(buttonTheme());
    Drawn normal, pressed, focused, disabled;
    runModal(dialog, [&](HWND w) {
        HWND ok = control(w, firstTimeOk);
        normal = dialog.draw(ok, 0);
        pressed = dialog.draw(ok, ODS_SELECTED);
        focused = dialog.draw(ok, ODS_FOCUS);
        disabled = dialog.draw(ok, ODS_DISABLED);
    });
    const _theme_t t = buttonTheme();
    auto at = [](const Drawn& d, int x, int y) { return oxColorRef(d.image.pixelColor(x, y)); };
    // Outline: all border colour at rest; the upper-left half dark when pressed.
    EXPECT_EQ(at(normal, 45, 0), t.buttonBorder);
    EXPECT_EQ(at(normal, 45, 25), t.buttonBorder);
    EXPECT_EQ(at(pressed, 45, 0), t.buttonDarkShadow);
    EXPECT_EQ(at(pressed, 0, 13), t.buttonDarkShadow);
    EXPECT_EQ(at(pressed, 45, 25), t.buttonBorder);
    EXPECT_EQ(at(pressed, 89, 13), t.buttonBorder);
    // Text: pressed moves one pixel right and down; focused is heavier; disabled is gray.
    ASSERT_FALSE(normal.textBox.isEmpty());
    EXPECT_EQ(pressed.textBox.topLeft(), normal.textBox.topLeft() + QPoint(1, 1));
    EXPECT_EQ(pressed.textBox.size(), normal.textBox.size());
    // Focused text must cover at least a quarter more pixels than normal text.
    EXPECT_GT(focused.textPixels, normal.textPixels * 5 / 4);
    EXPECT_LT(normal.grayPixels * 10, normal.textPixels);
    EXPECT_GT(disabled.grayPixels, 0);
    EXPECT_LT(disabled.textPixels * 10, disabled.grayPixels);
}

}  // namespace
