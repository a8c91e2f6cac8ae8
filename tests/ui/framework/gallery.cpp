// Renders every dialog template, empty, in each of the four themes to PNG files, painted the
// way the themed dialogs paint (captions, buttons, display panels), for people to look at.
#include <QDir>
#include <QPainter>

#include "GuiTest.h"
#include "ui/framework/oxDraw.h"
#include "ui/framework/oxTheme.h"

namespace {

// Every template rendered, once per theme.
constexpr int templates[] = {101, 102, 103, 104, 105, 106, 107, 108, 151, 153};
// Controls drawn as caption bars, but only when they sit at the dialog's top edge and are
// disabled.
constexpr int captions[] = {1049, 1054, 1055, 1057, 1063, 1064};

class GalleryDialog : public oxDialog {
public:
    // The theme is copied in, and one brush is made from its background and handed out for every
    // colour answer. The brush lives as long as the dialog, so the returned handle stays valid
    // while controls use it.
    GalleryDialog(int templateId, const _theme_t& theme) : oxDialog(templateId), theme_(theme), brush_(theme.background) {}

    LRESULT handleMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        switch (msg) {
        case WM_CTLCOLORDLG:
            return reinterpret_cast<LRESULT>(brush_.handle());
        // Every control kind gets the theme's button text colour on a transparent background, and
        // the same background brush.
        case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_CTLCOLORBTN: case WM_CTLCOLORSTATIC: {
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, theme_.buttonText);
            SetBkMode(dc, TRANSPARENT);
            SetBkColor(dc, theme_.buttonFace);
            return reinterpret_cast<LRESULT>(brush_.handle());
        }
        case WM_DRAWITEM:
            draw(window, *reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
            return 1;
        default:
            return 0;
        }
    }

private:
    // Fills the item rectangle, then draws the control's own window text on one line, centred both
    // ways, in the given colour. It uses a Verdana font of the given height and weight, and the
    // brush and font last only for this call.
    void panel(DRAWITEMSTRUCT& item, COLORREF fill, COLORREF text, int height, int weight)
    {
        oxDC dc;
        dc.attach(item.hDC);
        oxBrush brush(fill);
        dc.fillRect(item.rcItem, brush.handle());
        dc.setBkMode(TRANSPARENT);
        _fontdesc_t desc;
        fontDesc(desc, u"Verdana", height, weight);
        oxFont font(desc);
        std::u16string label = GetWindowText(item.hwndItem);
        dc.drawText(label.c_str(), item.rcItem, DT_SINGLELINE | DT_VCENTER | DT_CENTER, text, font.handle());
    }

    void draw(HWND, DRAWITEMSTRUCT& item)
    {
        // Cases are tried in order: caption bar, the info panels of template 103, that template's
        // logo control 1058, then generic buttons. Any other non-button falls through and draws
        // nothing.
        int control = int(item.CtlID);
        // The caption ids are matched only with rcItem.top at 0 and ODS_DISABLED set. The same id
        // in any other state is drawn as an ordinary button.
        if (std::find(std::begin(captions), std::end(captions), control) != std::end(captions) && item.rcItem.top == 0 &&
            (item.itemState & ODS_DISABLED)) {
            panel(item, theme_.captionBackground, theme_.captionText, 16, 900);
            return;
        }
        if (getId() == 103 && (control == 1022 || control == 1020 || control == 1019)) {
            panel(item, theme_.infoBackground, theme_.infoText, 12, 500);
            return;
        }
        if (getId() == 103 && control == 1058) {
            oxDC dc;
            dc.attach(item.hDC);
            oxBrush brush(theme_.background);
            dc.fillRect(item.rcItem, brush.handle());
            _fontdesc_t desc;
            fontDesc(desc, u"Tahoma", 24, 900);
            oxFont font(desc);
            dc.setBkMode(TRANSPARENT);
            dc.drawText(u"ZAVOLY", item.rcItem, DT_SINGLELINE | DT_VCENTER | DT_CENTER, theme_.logoText, font.handle());
            return;
        }
        if (item.CtlType != ODT_BUTTON)
            return;
        oxDC dc;
        dc.attach(item.hDC);
        RECT r = item.rcItem;
        oxBrush face(theme_.buttonFace);
        dc.fillRect(r, face.handle());
        bool pressed = item.itemState & ODS_SELECTED;
        // Raised buttons use buttonBorder for both halves. Pressed ones take the dark shadow on
        // the lower-right half and the sunken flag, which swaps the halves.
        dc.drawRoundFrame(r, 12, 12, theme_.buttonBorder, pressed ? theme_.buttonDarkShadow : theme_.buttonBorder, pressed);
        // Content is inset one pixel inside the frame. A pressed button shifts its left and top by
        // 2 more, so its picture and label move down and right.
        RECT content{r.left + 1 + (pressed ? 2 : 0), r.top + 1 + (pressed ? 2 : 0), r.right - 1, r.bottom - 1};
        // On template 103, buttons 1015, 1016 and 1025 get pictures 93, 94 and 92, loaded at the
        // widget's pixel ratio. White is keyed out, and a failed load just leaves the picture out.
        int bitmapId = getId() == 103 ? (control == 1015 ? 93 : control == 1016 ? 94 : control == 1025 ? 92 : -1) : -1;
        if (bitmapId != -1) {
            oxBitmap bitmap;
            if (bitmap.load(bitmapId, item.hwndItem->devicePixelRatioF()) == 0)
                dc.drawBitmapCentered(bitmap.handle(), {0, 0}, content, RGB(255, 255, 255));
        }
        std::u16string label = GetWindowText(item.hwndItem);
        if (label.empty())
            return;
        _fontdesc_t desc;
        // A focused button's label is drawn at weight 900, any other at 400.
        fontDesc(desc, u"Verdana", 14, (item.itemState & ODS_FOCUS) ? 900 : 400);
        oxFont font(desc);
        dc.setBkMode(TRANSPARENT);
        // Either disabled or grayed is enough to draw the label in grayText.
        COLORREF text = (item.itemState & (ODS_DISABLED | ODS_GRAYED)) ? theme_.grayText : theme_.buttonText;
        dc.drawText(label.c_str(), content, DT_SINGLELINE | DT_VCENTER | DT_CENTER, text, font.handle());
    }

    _theme_t theme_;
    oxBrush brush_;
};

class Gallery : public GuiTest {};

TEST_F(Gallery, RendersEveryTemplateInEveryTheme)
{
    // Creates the output folder, including any missing parents.
    QDir().mkpath(GALLERY_DIR);
    for (int theme = 0; theme < themeCount(); ++theme) {
        for (int id : templates) {
            GalleryDialog dialog(id, themeByIndex(theme));
            ASSERT_NE(dialog.create(nullptr), 0) << id;
            HWND w = dialog.handle();
            // A dialog that is not a top-level window is reparented to none before showing, so the
            // grab captures it as a window of its own.
            if (w->isWindow()) {
                w->show();
            } else {
                w->setParent(nullptr);
                w->show();
            }
            QImage shot = w->grab().toImage();
            QString scale = w->devicePixelRatioF() > 1.0 ? QString("@%1x").arg(w->devicePixelRatioF()) : QString();
            QString name = QString("%1/%2-%3%4.png").arg(GALLERY_DIR).arg(id).arg(QString::fromUtf16(themeName(theme).text()), scale);
            EXPECT_TRUE(shot.save(name)) << name.toStdString();
            EXPECT_FALSE(shot.isNull());
            DestroyWindow(w);
            delete w;
        }
    }
}

}  // namespace
