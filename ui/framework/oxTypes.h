// The message vocabulary of the ox framework: handles, records and the message, style, state and
// key numbers the dialogs are written in. The numbers are the classic desktop ones, so tables of
// messages read the same everywhere; the framework translates Qt's events into them.
#pragma once

#include <cstdint>

// Declared only, so this header needs no Qt include; HWND values are plain QWidget pointers and
// compare as such.
class QWidget;
struct oxDeviceContext;
// Brush, pen, font and bitmap handles all alias this one pointer type, so the compiler does not
// tell them apart when one is passed for another.
struct oxGdiObject;
struct oxMenuData;

using HWND = QWidget*;
using HDC = oxDeviceContext*;
using HGDIOBJ = oxGdiObject*;
using HBRUSH = oxGdiObject*;
using HPEN = oxGdiObject*;
using HFONT = oxGdiObject*;
using HBITMAP = oxGdiObject*;
using HMENU = oxMenuData*;
using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using COLORREF = uint32_t;

using oxWndProc = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// Right and bottom lie one past the area, so width is right - left: a 100 by 50 widget's
// GetClientRect gives {0, 0, 100, 50}, and InvalidateRect turns that back into a 100 by 50 Qt
// rectangle.
struct RECT {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const RECT&) const = default;
};
// A point in screen or client coordinates; ScreenToClient and ClientToScreen rewrite it in place
// between the two.
struct POINT {
    int32_t x = 0, y = 0;
    bool operator==(const POINT&) const = default;
};

// Packs red into the low byte and blue into bits 16-23, the reverse of a 0xRRGGBB literal:
// RGB(0x12, 0x34, 0x56) is 0x563412, and each channel is masked to eight bits first.
constexpr COLORREF RGB(unsigned r, unsigned g, unsigned b) { return (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16; }
// The channel readers undo RGB: for 0x563412 they give 0x12, 0x34 and 0x56.
constexpr unsigned GetRValue(COLORREF c) { return c & 0xFF; }
constexpr unsigned GetGValue(COLORREF c) { return (c >> 8) & 0xFF; }
constexpr unsigned GetBValue(COLORREF c) { return (c >> 16) & 0xFF; }
// The halves come back unsigned, so a packed -1 reads as 0xFFFF; cast to int16_t to recover a
// signed value such as a coordinate.
constexpr uint16_t LOWORD(uintptr_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
constexpr uint16_t HIWORD(uintptr_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }
// Control id in the low half, code in the high half: MAKEWPARAM(1001, EN_CHANGE) is 0x030003E9,
// the form WM_COMMAND's wParam takes.
constexpr WPARAM MAKEWPARAM(unsigned low, unsigned high) { return (low & 0xFFFF) | (WPARAM(high & 0xFFFF) << 16); }
// The halves are joined as an unsigned int before widening, so where LPARAM is wider than 32 bits
// MAKELPARAM(0, 0xFFFF) is the positive 0xFFFF0000, not a negative number.
constexpr LPARAM MAKELPARAM(unsigned low, unsigned high) { return LPARAM((low & 0xFFFF) | ((high & 0xFFFF) << 16)); }

// Owner-drawn item, sent with WM_DRAWITEM (lParam points to it, wParam is the control id).
struct DRAWITEMSTRUCT {
    // One of the ODT_* values, telling which kind of control asks to be drawn.
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemAction;
    // ODS_* bits or'ed together, e.g. ODS_SELECTED | ODS_FOCUS = 0x11.
    UINT itemState;
    HWND hwndItem;
    HDC hDC;
    // The area to paint through hDC.
    RECT rcItem;
    uintptr_t itemData;
};

// Header of a WM_NOTIFY payload: the sender, its control id widened to pointer size, and the
// notification code.
struct NMHDR {
    HWND hwndFrom;
    uintptr_t idFrom;
    UINT code;
};

// Window messages
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_SETTINGCHANGE = 0x001A;
inline constexpr UINT WM_DRAWITEM = 0x002B;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_CONTEXTMENU = 0x007B;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_GETDLGCODE = 0x0087;
// Keyboard messages span 0x0100 to 0x0106; the SYS variants are the Alt-key forms.
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_SYSCHAR = 0x0106;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
// The seven colour queries are contiguous, 0x0132 to 0x0138, so one range test catches them all.
inline constexpr UINT WM_CTLCOLORMSGBOX = 0x0132;
inline constexpr UINT WM_CTLCOLOREDIT = 0x0133;
inline constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
inline constexpr UINT WM_CTLCOLORBTN = 0x0135;
inline constexpr UINT WM_CTLCOLORDLG = 0x0136;
inline constexpr UINT WM_CTLCOLORSCROLLBAR = 0x0137;
inline constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
// Mouse messages span 0x0200 to 0x0206.
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_PASTE = 0x0302;
// First number free for private messages; the progress bar's PBM_* codes are built on it, so a
// private WM_USER + n sent to a progress control can mean one of them.
inline constexpr UINT WM_USER = 0x0400;

// Button, edit, list box, combo box, scroll bar and progress bar messages
inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BM_CLICK = 0x00F5;
inline constexpr UINT EM_GETSEL = 0x00B0;
inline constexpr UINT EM_SETSEL = 0x00B1;
inline constexpr UINT EM_REPLACESEL = 0x00C2;
inline constexpr UINT EM_LIMITTEXT = 0x00C5;
inline constexpr UINT SBM_SETPOS = 0x00E0;
inline constexpr UINT SBM_GETPOS = 0x00E1;
inline constexpr UINT SBM_SETRANGE = 0x00E2;
// List box codes start at 0x0180 and combo box codes at 0x0143, so the same operation has a
// different number for each control.
inline constexpr UINT LB_ADDSTRING = 0x0180;
inline constexpr UINT LB_INSERTSTRING = 0x0181;
inline constexpr UINT LB_DELETESTRING = 0x0182;
inline constexpr UINT LB_RESETCONTENT = 0x0184;
inline constexpr UINT LB_SETCURSEL = 0x0186;
inline constexpr UINT LB_GETCURSEL = 0x0188;
inline constexpr UINT LB_GETTEXT = 0x0189;
inline constexpr UINT LB_GETTEXTLEN = 0x018A;
inline constexpr UINT LB_GETCOUNT = 0x018B;
inline constexpr UINT LB_GETTOPINDEX = 0x018E;
inline constexpr UINT LB_SETTOPINDEX = 0x0197;
inline constexpr UINT LB_GETITEMDATA = 0x0199;
inline constexpr UINT LB_SETITEMDATA = 0x019A;
inline constexpr UINT CB_GETLBTEXT = 0x0148;
inline constexpr UINT CB_GETLBTEXTLEN = 0x0149;
inline constexpr UINT CB_ADDSTRING = 0x0143;
inline constexpr UINT CB_DELETESTRING = 0x0144;
inline constexpr UINT CB_GETCOUNT = 0x0146;
inline constexpr UINT CB_GETCURSEL = 0x0147;
inline constexpr UINT CB_RESETCONTENT = 0x014B;
inline constexpr UINT CB_SETCURSEL = 0x014E;
inline constexpr UINT CB_GETITEMDATA = 0x0150;
inline constexpr UINT CB_SETITEMDATA = 0x0151;
inline constexpr UINT PBM_SETRANGE = WM_USER + 1;
inline constexpr UINT PBM_SETPOS = WM_USER + 2;
inline constexpr UINT PBM_DELTAPOS = WM_USER + 3;
inline constexpr UINT PBM_SETSTEP = WM_USER + 4;
inline constexpr UINT PBM_STEPIT = WM_USER + 5;
inline constexpr UINT PBM_SETRANGE32 = WM_USER + 6;
inline constexpr UINT PBM_GETPOS = WM_USER + 8;

// Notification codes (HIWORD of WM_COMMAND's wParam) and scroll codes
inline constexpr UINT BN_CLICKED = 0;
inline constexpr UINT BN_DOUBLECLICKED = 5;
// Edit codes sit in the high byte of the 16-bit notification word, unlike the button, list and
// combo codes.
inline constexpr UINT EN_SETFOCUS = 0x0100;
inline constexpr UINT EN_KILLFOCUS = 0x0200;
inline constexpr UINT EN_CHANGE = 0x0300;
// LBN_SELCHANGE and CBN_SELCHANGE are both 1, and the DBLCLK codes both 2, so the code alone does
// not say which kind of control sent it; the control id in the low half does.
inline constexpr UINT LBN_SELCHANGE = 1;
inline constexpr UINT LBN_DBLCLK = 2;
inline constexpr UINT CBN_SELCHANGE = 1;
inline constexpr UINT CBN_DBLCLK = 2;
inline constexpr UINT SB_LINEUP = 0;
inline constexpr UINT SB_LINEDOWN = 1;
inline constexpr UINT SB_PAGEUP = 2;
inline constexpr UINT SB_PAGEDOWN = 3;
inline constexpr UINT SB_THUMBPOSITION = 4;
inline constexpr UINT SB_THUMBTRACK = 5;
inline constexpr UINT SB_TOP = 6;
inline constexpr UINT SB_BOTTOM = 7;
inline constexpr UINT SB_ENDSCROLL = 8;

// Dialog results and button states
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr UINT BST_UNCHECKED = 0;
inline constexpr UINT BST_CHECKED = 1;
// Typed as LRESULT so SendMessage replies compare against -1 without casts.
constexpr LRESULT LB_ERR = -1, CB_ERR = -1;

// Owner-draw control types and item states
inline constexpr UINT ODT_MENU = 1;
inline constexpr UINT ODT_LISTBOX = 2;
inline constexpr UINT ODT_COMBOBOX = 3;
inline constexpr UINT ODT_BUTTON = 4;
inline constexpr UINT ODT_STATIC = 5;
inline constexpr UINT ODA_DRAWENTIRE = 1;
// Single bits, so states combine with | and are tested with &.
inline constexpr UINT ODS_SELECTED = 0x0001;
inline constexpr UINT ODS_GRAYED = 0x0002;
inline constexpr UINT ODS_DISABLED = 0x0004;
inline constexpr UINT ODS_CHECKED = 0x0008;
inline constexpr UINT ODS_FOCUS = 0x0010;

// Window and control styles of the dialog templates
inline constexpr uint32_t WS_POPUP = 0x80000000;
inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_DISABLED = 0x08000000;
// WS_CAPTION includes WS_BORDER's bit, so test it with (style & WS_CAPTION) == WS_CAPTION; style &
// WS_CAPTION alone is nonzero for a bordered window with no caption.
inline constexpr uint32_t WS_CAPTION = 0x00C00000;
inline constexpr uint32_t WS_BORDER = 0x00800000;
inline constexpr uint32_t WS_VSCROLL = 0x00200000;
inline constexpr uint32_t WS_HSCROLL = 0x00100000;
inline constexpr uint32_t WS_SYSMENU = 0x00080000;
inline constexpr uint32_t WS_GROUP = 0x00020000;
inline constexpr uint32_t WS_TABSTOP = 0x00010000;
inline constexpr uint32_t DS_MODALFRAME = 0x0080;
inline constexpr uint32_t DS_SETFOREGROUND = 0x0200;
inline constexpr uint32_t DS_CONTROL = 0x0400;
// A button type is the whole low nibble and zero means a push button, so compare (style &
// BS_TYPEMASK) with the wanted type.
inline constexpr uint32_t BS_PUSHBUTTON = 0x0;
inline constexpr uint32_t BS_DEFPUSHBUTTON = 0x1;
inline constexpr uint32_t BS_AUTOCHECKBOX = 0x3;
inline constexpr uint32_t BS_GROUPBOX = 0x7;
// Owner-draw shares bits with the check box: 0xB & BS_AUTOCHECKBOX is 0x3, so a plain & test would
// take an owner-drawn button for a check box.
inline constexpr uint32_t BS_OWNERDRAW = 0xB;
inline constexpr uint32_t BS_TYPEMASK = 0xF;
inline constexpr uint32_t ES_CENTER = 0x1;
inline constexpr uint32_t ES_PASSWORD = 0x20;
inline constexpr uint32_t ES_AUTOHSCROLL = 0x80;
inline constexpr uint32_t ES_NOHIDESEL = 0x100;
inline constexpr uint32_t ES_READONLY = 0x800;
// SS_LEFT is 0 and SS_OWNERDRAW 0xD overlaps SS_CENTER and SS_ICON, so static types too must be
// read through SS_TYPEMASK.
inline constexpr uint32_t SS_LEFT = 0x0;
inline constexpr uint32_t SS_CENTER = 0x1;
inline constexpr uint32_t SS_ICON = 0x3;
inline constexpr uint32_t SS_OWNERDRAW = 0xD;
// Five type bits; SS_NOPREFIX and SS_SUNKEN lie outside them and combine with any type.
inline constexpr uint32_t SS_TYPEMASK = 0x1F;
inline constexpr uint32_t SS_NOPREFIX = 0x80;
inline constexpr uint32_t SS_SUNKEN = 0x1000;
inline constexpr uint32_t LBS_NOTIFY = 0x1;
inline constexpr uint32_t LBS_SORT = 0x2;
inline constexpr uint32_t LBS_WANTKEYBOARDINPUT = 0x400;
// A two-bit value, not a flag.
inline constexpr uint32_t CBS_DROPDOWNLIST = 0x3;
inline constexpr uint32_t CBS_SORT = 0x100;
inline constexpr uint32_t SBS_VERT = 0x1;

// Virtual-key codes
inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_SHIFT = 0x10;
inline constexpr UINT VK_CONTROL = 0x11;
inline constexpr UINT VK_MENU = 0x12;
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;
inline constexpr UINT VK_PRIOR = 0x21;
inline constexpr UINT VK_NEXT = 0x22;
inline constexpr UINT VK_END = 0x23;
inline constexpr UINT VK_HOME = 0x24;
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;
inline constexpr UINT VK_INSERT = 0x2D;
inline constexpr UINT VK_DELETE = 0x2E;
inline constexpr UINT VK_MULTIPLY = 0x6A;
inline constexpr UINT VK_ADD = 0x6B;
inline constexpr UINT VK_SUBTRACT = 0x6D;
inline constexpr UINT VK_F1 = 0x70;

// Mouse key state (wParam of mouse messages)
inline constexpr UINT MK_LBUTTON = 0x1;
// Bits combined in one wParam: the left button with Ctrl held is 0x9.
inline constexpr UINT MK_RBUTTON = 0x2;
inline constexpr UINT MK_SHIFT = 0x4;
inline constexpr UINT MK_CONTROL = 0x8;

// Background modes
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

// Text formats
inline constexpr UINT DT_LEFT = 0x0;
// DT_LEFT is 0, so left alignment is the absence of DT_CENTER and DT_RIGHT and cannot be tested
// with &.
inline constexpr UINT DT_CENTER = 0x1;
inline constexpr UINT DT_RIGHT = 0x2;
inline constexpr UINT DT_VCENTER = 0x4;
inline constexpr UINT DT_BOTTOM = 0x8;
inline constexpr UINT DT_WORDBREAK = 0x10;
inline constexpr UINT DT_SINGLELINE = 0x20;
inline constexpr UINT DT_NOPREFIX = 0x800;

// Pen styles, raster operations, arc directions
inline constexpr int PS_SOLID = 0;
inline constexpr int PS_DASH = 1;
inline constexpr int PS_DOT = 2;
inline constexpr int PS_NULL = 5;
inline constexpr uint32_t SRCCOPY = 0x00CC0020;
inline constexpr int AD_COUNTERCLOCKWISE = 1;
inline constexpr int AD_CLOCKWISE = 2;

// Menu item records
inline constexpr UINT MIIM_STATE = 0x01;
// fMask bits choosing which MENUITEMINFOW fields a call reads or fills.
inline constexpr UINT MIIM_ID = 0x02;
inline constexpr UINT MIIM_SUBMENU = 0x04;
inline constexpr UINT MIIM_TYPE = 0x10;
inline constexpr UINT MIIM_STRING = 0x40;
inline constexpr UINT MIIM_FTYPE = 0x100;
// MFT_STRING and MFS_ENABLED are 0, so they mean the absence of the other type and state bits.
inline constexpr UINT MFT_STRING = 0x0;
inline constexpr UINT MFT_SEPARATOR = 0x800;
inline constexpr UINT MFS_ENABLED = 0x0;
// MFS_GRAYED and MFS_DISABLED share the value 3, so a state read back does not tell them apart.
inline constexpr UINT MFS_GRAYED = 0x3;
inline constexpr UINT MFS_DISABLED = 0x3;
inline constexpr UINT MFS_CHECKED = 0x8;

// Menu item record; only the fields that fMask names are meant to be used.
struct MENUITEMINFOW {
    UINT cbSize;
    UINT fMask;
    UINT fType;
    UINT fState;
    UINT wID;
    HMENU hSubMenu;
    uintptr_t dwItemData;
    // Buffer for the item's text, with cch giving its length in char16_t units.
    char16_t* dwTypeData;
    UINT cch;
};

// System error numbers the framework reports
inline constexpr int ERROR_SUCCESS = 0;
inline constexpr int ERROR_FILE_NOT_FOUND = 2;
inline constexpr int ERROR_INVALID_HANDLE = 6;
inline constexpr int ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr int ERROR_INVALID_DATA = 13;
inline constexpr int ERROR_OUTOFMEMORY = 14;
inline constexpr int ERROR_INVALID_PARAMETER = 87;
inline constexpr int ERROR_BAD_ARGUMENTS = 160;
inline constexpr int ERROR_NOT_FOUND = 1168;
// Set by SendMessage, SetWindowLongPtr and the posting calls when the window has no live framework
// record.
inline constexpr int ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr int ERROR_INVALID_MENU_HANDLE = 1401;
inline constexpr int ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
inline constexpr int ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
inline constexpr int ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
inline constexpr int ERROR_TIMEOUT = 1460;

// System colour indexes (the "Windows" theme reads them)
inline constexpr int COLOR_ACTIVECAPTION = 2;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_CAPTIONTEXT = 9;
// The Windows theme reads this index twice, for its background and for its button face.
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_3DDKSHADOW = 21;
inline constexpr int COLOR_INFOTEXT = 23;
inline constexpr int COLOR_INFOBK = 24;
