// Drawing checked on pixels, the drawing objects' selections, owner-drawn states, colour answers
// and the themes.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include "GuiTest.h"
#include "core/oxText.h"
#include "ui/framework/oxApplication.h"
#include "ui/framework/oxDraw.h"
#include "ui/framework/oxTheme.h"

namespace {

// Test colours: white doubles as the transparency key passed to drawBitmapCentered, and ground is
// the canvas fill, so any pixel still equal to ground was left untouched by the drawing under
// test.
constexpr COLORREF white = RGB(255, 255, 255);
constexpr COLORREF ground = RGB(10, 20, 30);
constexpr COLORREF red = RGB(200, 0, 0);
constexpr COLORREF blue = RGB(0, 0, 200);

// A memory device context drawing on a w x h bitmap filled with `fill`.
struct Canvas {
    // Builds the Qt image in the fill colour, turns it into a bitmap, makes a memory DC with
    // createCompatible(nullptr), and selects the bitmap into it. The bitmap must exist before it
    // can be selected, and from then on GetPixel on the DC reads the bitmap's pixels.
    Canvas(int w, int h, COLORREF fill)
    {
        QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
        image.fill(oxColor(fill));
        bitmap.set(oxCreateBitmap(image));
        dc.createCompatible(nullptr);
        dc.selectBitmap(bitmap.handle());
    }
    // Reads the pixel through the DC, so it returns exactly what the drawing calls left in the
    // selected bitmap.
    COLORREF at(int x, int y) const { return GetPixel(dc.handle(), x, y); }
    // Members are destroyed in reverse order, so dc goes before the bitmap it has selected.
    oxBitmap bitmap;
    oxDC dc;
};

using DrawTest = GuiTest;

// A 40 x 20 picture centred in 101 x 51 starts at x = (101 - 40) / 2 = 30 and y = (51 - 20) / 2 =
// 15, so it covers columns 30..69 and rows 15..34. The checks sit just inside and just outside
// those edges.
TEST_F(DrawTest, CenteredBitmapLandsInTheMiddleAndItsWhiteStaysOut)
{
    QImage picture(40, 20, QImage::Format_ARGB32_Premultiplied);
    picture.fill(oxColor(red));
    for (int x = 0; x < 40; x += 2)
        picture.setPixel(x, 10, qRgb(255, 255, 255));  // white dots: transparent
    oxBitmap bitmap;
    bitmap.set(oxCreateBitmap(picture));
    Canvas canvas(101, 51, ground);
    // A return of 0 is success; the pixel checks after it are only meaningful if the draw ran.
    ASSERT_EQ(canvas.dc.drawBitmapCentered(bitmap.handle(), {0, 0}, {0, 0, 101, 51}, white), 0);
    EXPECT_EQ(canvas.at(30, 15), red);
    EXPECT_EQ(canvas.at(69, 34), red);
    EXPECT_EQ(canvas.at(29, 15), ground);
    EXPECT_EQ(canvas.at(30, 14), ground);
    EXPECT_EQ(canvas.at(70, 34), ground);
    EXPECT_EQ(canvas.at(30, 35), ground);
    // Picture pixel (4, 10) is one of the white dots at even x, so the white key leaves the ground
    // showing through; odd x = 5 stays red.
    EXPECT_EQ(canvas.at(30 + 4, 15 + 10), ground);  // a white pixel of the picture
    EXPECT_EQ(canvas.at(30 + 5, 15 + 10), red);

    Canvas opaque(101, 51, ground);
    // Passing -1 as the key turns keying off, so the white dot at picture (4, 10) lands on the
    // canvas as white.
    opaque.dc.drawBitmapCentered(bitmap.handle(), {0, 0}, {0, 0, 101, 51}, -1);
    EXPECT_EQ(opaque.at(34, 25), white);
}

// A DC with no handle, or a null bitmap, is refused with ERROR_BAD_ARGUMENTS instead of drawing.
TEST_F(DrawTest, CenteredBitmapNeedsABitmapAndADeviceContext)
{
    oxDC none;
    oxBitmap bitmap;
    bitmap.set(oxCreateBitmap(QImage(4, 4, QImage::Format_ARGB32)));
    EXPECT_EQ(none.drawBitmapCentered(bitmap.handle(), {0, 0}, {0, 0, 10, 10}, white), ERROR_BAD_ARGUMENTS);
    Canvas canvas(10, 10, ground);
    EXPECT_EQ(canvas.dc.drawBitmapCentered(nullptr, {0, 0}, {0, 0, 10, 10}, white), ERROR_BAD_ARGUMENTS);
}

// Flattens the canvas row by row, so two frames can be compared pixel for pixel with a single ==
// on the vectors.
std::vector<COLORREF> pixels(const Canvas& canvas, int w, int h)
{
    std::vector<COLORREF> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out.push_back(canvas.at(x, y));
    return out;
}

// Draws a frame with the given corner size and sunken flag on a fresh ground canvas and returns
// every pixel. The upper-left colour is red and the lower-right colour is blue.
std::vector<COLORREF> frame(int corner, bool sunken, int w = 60, int h = 40)
{
    Canvas canvas(w, h, ground);
    canvas.dc.drawRoundFrame({0, 0, w, h}, corner, corner, red, blue, sunken);
    return pixels(canvas, w, h);
}

// Corners 12 and 13 give identical pixels, so an even size is raised to the next odd one. Corners
// 11 and 15 still differ from 12, which shows each odd size draws its own shape.
TEST_F(DrawTest, RoundFrameMakesEvenCornersOdd)
{
    EXPECT_EQ(frame(12, false), frame(13, false));
    EXPECT_NE(frame(12, false), frame(11, false));
    EXPECT_NE(frame(12, false), frame(15, false));
}

TEST_F(DrawTest, RoundFrameHalvesByColour)
{
    Canvas canvas(60, 40, ground);
    canvas.dc.drawRoundFrame({0, 0, 60, 40}, 12, 12, red, blue, false);
    // Straight edges between the 13 x 13 corner boxes: top and left in the upper-left colour,
    // bottom (row 39) and right (column 59) in the lower-right colour.
    for (int x = 6; x <= 53; ++x) {
        EXPECT_EQ(canvas.at(x, 0), red) << x;
        EXPECT_EQ(canvas.at(x, 39), blue) << x;
        // Row 1 stays ground along the straight top edge, so the frame is one pixel thick.
        EXPECT_EQ(canvas.at(x, 1), ground) << x;
    }
    for (int y = 6; y <= 33; ++y) {
        EXPECT_EQ(canvas.at(0, y), red) << y;
        EXPECT_EQ(canvas.at(59, y), blue) << y;
    }
    // Rounded corners leave the rectangle's corner pixels alone.
    for (auto [x, y] : {std::pair{0, 0}, {59, 0}, {0, 39}, {59, 39}, {1, 1}})
        EXPECT_EQ(canvas.at(x, y), ground);
    // The upper-right corner is split: its top towards red, its right side towards blue.
    EXPECT_EQ(canvas.at(55, 0), red);
    // Pixel (58, 4) sits on the right side of the upper-right corner, past the split point, so it
    // takes the lower-right colour.
    EXPECT_EQ(canvas.at(58, 4), blue);
    // Sunken swaps the halves.
    Canvas sunken(60, 40, ground);
    sunken.dc.drawRoundFrame({0, 0, 60, 40}, 12, 12, red, blue, true);
    // With sunken set, the middle of the top edge takes blue and the middle of the bottom edge
    // takes red, the reverse of the raised frame.
    EXPECT_EQ(sunken.at(20, 0), blue);
    EXPECT_EQ(sunken.at(20, 39), red);
}

TEST_F(DrawTest, ReleasePutsSelectionsBackButKeepsTextColourAndBackgroundMode)
{
    QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // A DC is made over a QPainter, and the test selects its own brush and pen into it. Release
    // therefore has earlier selections to put back, not empty slots.
    HDC borrowed = oxCreatePainterDC(&painter);
    oxBrush oldBrush(red);
    oxPen oldPen(red, 1);
    SelectObject(borrowed, oldBrush.handle());
    SelectObject(borrowed, oldPen.handle());
    {
        oxDC dc;
        dc.attach(borrowed);
        oxBrush brush(blue);
        oxBrush second(white);
        oxPen pen(blue, 1);
        _fontdesc_t desc;
        fontDesc(desc, u"Verdana", 14, 900);
        oxFont font(desc);
        dc.selectBrush(brush.handle());
        // Two brushes are selected in a row. The checks after release expect oldBrush, so release
        // restores the state from before the first selection, not the brush the second selection
        // replaced.
        dc.selectBrush(second.handle());
        dc.selectPen(pen.handle());
        dc.selectFont(font.handle());
        dc.setTextColor(red);
        dc.setBkMode(TRANSPARENT);
        dc.release();
        EXPECT_EQ(borrowed->brush, oldBrush.handle());
        EXPECT_EQ(borrowed->pen, oldPen.handle());
        // No font was selected before attach, so release restores the null font.
        EXPECT_EQ(borrowed->font, nullptr);
    }
    // These checks run after the oxDC has left scope, so neither release nor destruction resets
    // the text colour or background mode.
    EXPECT_EQ(GetTextColor(borrowed), red);
    EXPECT_EQ(GetBkMode(borrowed), TRANSPARENT);
    // The test made this DC itself, so it deletes it once the wrapper is gone.
    DeleteDC(borrowed);
}

TEST_F(DrawTest, FontDescriptionsBecomeFonts)
{
    // A face name of 31 characters; the family check shows all of them reach the Qt font.
    const char16_t face31[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde";
    ASSERT_EQ(wideLength(face31), 31u);
    _fontdesc_t desc;
    fontDesc(desc, face31, 14, 900, fontItalic | fontUnderline);
    oxFont font(desc);
    ASSERT_NE(font.handle(), nullptr);
    EXPECT_EQ(font.handle()->font.families().front(), QString::fromUtf16(face31));
    EXPECT_TRUE(font.handle()->font.italic());
    EXPECT_TRUE(font.handle()->font.underline());
    // A weight of 900 maps to QFont::Black.
    EXPECT_EQ(font.handle()->font.weight(), QFont::Black);
    // A size of 14 keeps the Qt line height at or below 15.
    EXPECT_LE(QFontMetrics(font.handle()->font).height(), 15);
}

TEST_F(DrawTest, ProgramPicturesLoadAtBothScales)
{
    // Each picture is loaded at scale 1.0 and 2.0, and the 2.0 bitmap must be exactly twice as
    // wide as the 1.0 bitmap.
    for (int id : {92, 93, 94}) {
        oxBitmap one, two;
        ASSERT_EQ(one.load(id, 1.0), 0) << id;
        ASSERT_EQ(two.load(id, 2.0), 0) << id;
        BITMAP a{}, b{};
        one.getInfo(a);
        two.getInfo(b);
        EXPECT_EQ(b.bmWidth, 2 * a.bmWidth) << id;
        // Centred on a 1x canvas both take the same room.
        Canvas x1(60, 40, ground), x2(60, 40, ground);
        x1.dc.drawBitmapCentered(one.handle(), {0, 0}, {0, 0, 60, 40}, white);
        x2.dc.drawBitmapCentered(two.handle(), {0, 0}, {0, 0, 60, 40}, white);
        // On the 60 x 40 canvas, the corner is still ground and the centre is covered, so the
        // picture is smaller than the canvas and centred.
        EXPECT_EQ(x1.at(0, 0), ground);
        EXPECT_NE(x1.at(30, 20), ground) << id;
    }
    oxBitmap missing;
    // An id with no picture behind it makes load return a non-zero error.
    EXPECT_NE(missing.load(12345), 0);
    EXPECT_FALSE(oxLoadIcon(1, 32).isNull());
}

// The owner-drawn state the dialog is asked to draw.
TEST_F(DrawTest, OwnerDrawnButtonsReportTheirState)
{
    RecordingDialog dialog(102);
    std::vector<UINT> okStates;
    std::vector<UINT> captionStates;
    // Records itemState for each owner-draw request, sorting IDOK into okStates and every other
    // control into captionStates. Returning 1 tells the framework the item was drawn.
    dialog.onMessage = [&](HWND, UINT msg, WPARAM, LPARAM lp) -> LRESULT {
        if (msg == WM_DRAWITEM) {
            auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
            EXPECT_EQ(item->CtlType, ODT_BUTTON);
            (item->CtlID == IDOK ? okStates : captionStates).push_back(item->itemState);
            return 1;
        }
        return 0;
    };
    ASSERT_NE(dialog.create(nullptr), 0);
    HWND w = dialog.handle();
    auto* ok = static_cast<QAbstractButton*>(GetDlgItem(w, IDOK));
    w->show();
    // Grabbing paints the widget, and the paint is what produces a WM_DRAWITEM.
    ok->grab();
    GetDlgItem(w, 1054)->grab();
    // After setDown the next paint must report ODS_SELECTED; the first paint reported neither
    // selected nor disabled.
    ok->setDown(true);
    ok->grab();
    ASSERT_GE(okStates.size(), 2u);
    EXPECT_EQ(okStates.front() & (ODS_SELECTED | ODS_DISABLED), 0u);
    EXPECT_EQ(okStates.back() & ODS_SELECTED, ODS_SELECTED);
    ASSERT_FALSE(captionStates.empty());
    // Control 1054 reports both ODS_DISABLED and ODS_GRAYED together.
    EXPECT_EQ(captionStates.back() & (ODS_DISABLED | ODS_GRAYED), ODS_DISABLED | ODS_GRAYED);
    DestroyWindow(w);
    // The HWND here is the widget itself, so after DestroyWindow the test deletes it.
    delete w;
}

TEST_F(DrawTest, ColourAnswersReachTheControls)
{
    RecordingDialog dialog(104);
    oxBrush face(RGB(0xE9, 0x83, 0xB8));
    // Static and edit controls get a text colour and a transparent background. The dialog's own
    // request only gets the brush back.
    dialog.onMessage = [&](HWND, UINT msg, WPARAM wp, LPARAM) -> LRESULT {
        if (msg == WM_CTLCOLORSTATIC || msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORDLG) {
            if (msg != WM_CTLCOLORDLG) {
                SetTextColor(reinterpret_cast<HDC>(wp), RGB(0xA3, 0x1D, 0x63));
                SetBkMode(reinterpret_cast<HDC>(wp), TRANSPARENT);
            }
            return reinterpret_cast<LRESULT>(face.handle());
        }
        return 0;
    };
    ASSERT_NE(dialog.create(nullptr), 0);
    HWND w = dialog.handle();
    w->show();
    QImage shot = w->grab().toImage();
    auto* edit = GetDlgItem(w, 1027);
    // The answers are turned into palette entries: the text colour becomes Text and the returned
    // brush becomes the edit's Base. The dialog's brush becomes its Window colour.
    EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(0xA3, 0x1D, 0x63));
    EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(0xE9, 0x83, 0xB8));
    EXPECT_EQ(w->palette().color(QPalette::Window), QColor(0xE9, 0x83, 0xB8));
    // A pixel three in from the right edge at half height shows the brush colour actually painted,
    // not just set in the palette.
    EXPECT_EQ(QColor(shot.pixel(shot.width() - 3, shot.height() / 2)), QColor(0xE9, 0x83, 0xB8));
    DestroyWindow(w);
    delete w;
}

struct NameCase {
    const char16_t* name;
    int index;
};

// Lets gtest print the parameter. Each char16_t unit is copied into a char, which fits the ASCII
// names used here, and a null name prints as "null".
void PrintTo(const NameCase& c, std::ostream* out)
{
    *out << (c.name ? std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)) : std::string("null"));
}

class ThemeNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ThemeNames, FindTheirIndex) { EXPECT_EQ(themeIndexByName(GetParam().name), GetParam().index); }

// Matching is exact and case sensitive: "black" and "Pink " with its trailing space fall back to
// index 0, as do the empty string and null.
INSTANTIATE_TEST_SUITE_P(Themes, ThemeNames,
                         ::testing::Values(NameCase{u"Default", 0}, NameCase{u"Black", 1}, NameCase{u"Pink", 2},
                                           NameCase{u"Windows", 3}, NameCase{u"black", 0}, NameCase{u"Pink ", 0},
                                           NameCase{u"", 0}, NameCase{nullptr, 0}));

TEST_F(DrawTest, ThemeTable)
{
    EXPECT_EQ(themeCount(), 4);
    EXPECT_EQ(themeName(1).view(), u"Black");
    // An index outside 0..3 has no name, on either side of the range.
    EXPECT_EQ(themeName(4).view(), u"");
    EXPECT_EQ(themeName(-1).view(), u"");
    // An out-of-range index returns the very same object as theme 0, as the address comparison
    // shows.
    EXPECT_EQ(&themeByIndex(7), &themeByIndex(0));
    const _theme_t& pink = themeByIndex(2);
    EXPECT_EQ(pink.background, RGB(0xE9, 0x83, 0xB8));
    EXPECT_EQ(pink.buttonDarkShadow, RGB(0xA3, 0x1D, 0x63));
    EXPECT_EQ(themeByIndex(0).grayText, RGB(0x9F, 0xCC, 0x16));
    EXPECT_EQ(themeByIndex(1).logoText, RGB(0x8F, 0xBC, 0x06));
    ZavolyTheme theme;
    // A default ZavolyTheme holds theme 0, byte for byte.
    EXPECT_EQ(std::memcmp(&theme.theme, &themeByIndex(0), sizeof(_theme_t)), 0);
}

// Counts WM_SETTINGCHANGE across the whole file; it is never reset, hence the >= check below.
int settingChanges = 0;

// Counts the message and refreshes the system theme before default processing, as a main window
// would.
LRESULT mainWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_SETTINGCHANGE) {
        ++settingChanges;
        refreshSystemTheme();
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

TEST_F(DrawTest, SystemColourChangeRefreshesOnlyTheWindowsTheme)
{
    oxApplication application(u"ZAVOLY");
    // The window class must be registered before createMainWindow can build the window from it.
    ASSERT_EQ(application.registerWindowClass(u"ZAVOLY", mainWindowProc, 1, 1000), 0);
    oxWindow mainWindow;
    ASSERT_EQ(application.createMainWindow(mainWindow, WS_POPUP), 0);
    ASSERT_NE(mainWindow.handle(), nullptr);
    EXPECT_FALSE(mainWindow.handle()->isVisible());
    EXPECT_EQ(mainWindow.handle()->windowTitle(), QString("ZAVOLY"));
    // Snapshot of the three fixed themes, taken before the palette change, so they can be shown
    // unchanged afterwards.
    std::array<_theme_t, 3> fixed = {themeByIndex(0), themeByIndex(1), themeByIndex(2)};
    QPalette original = QApplication::palette();
    QPalette changed = original;
    changed.setColor(QPalette::Button, QColor(1, 2, 3));
    changed.setColor(QPalette::ToolTipBase, QColor(4, 5, 6));
    QApplication::setPalette(changed);
    QCoreApplication::processEvents();
    // The hidden main window hears of the change and refreshes the theme.
    EXPECT_GE(settingChanges, 1);
    // Theme 3 takes the palette's Button colour for both background and buttonFace, and
    // ToolTipBase for infoBackground.
    EXPECT_EQ(themeByIndex(3).background, RGB(1, 2, 3));
    EXPECT_EQ(themeByIndex(3).buttonFace, RGB(1, 2, 3));
    EXPECT_EQ(themeByIndex(3).infoBackground, RGB(4, 5, 6));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::memcmp(&fixed[size_t(i)], &themeByIndex(i), sizeof(_theme_t)), 0) << i;
    // Puts the original palette back and refreshes, so later tests see theme 3 built from the
    // original colours.
    QApplication::setPalette(original);
    refreshSystemTheme();
    mainWindow.destroy();
    // destroy clears the wrapper's handle.
    EXPECT_EQ(mainWindow.handle(), nullptr);
}

}  // namespace
