/*
 * Hosts web pages in popup windows. createWebHostWindow makes a native widget whose window
 * procedure, webHostProc, finds the host object through a window property and passes each message
 * to the host's handleMessage. On WM_CREATE the host gets its browser from a plugin that
 * browserFactory loads once, and it places that browser through getBrowserRect on every WM_SIZE.
 * The browser's navigation callbacks become the host's virtual onBeforeNavigate and
 * onNavigateComplete; the program's host reads the URL's query with queryValue to resize or close
 * itself and to update its caption strip. Hosts are reference counted: the caller holds one
 * reference, and the window holds another until WM_DESTROY.
 */
#include "ui/framework/oxWebHost.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QOpenGLContext>
#include <QPainter>
#include <QResizeEvent>
#include <QWidget>

#include "core/oxText.h"
#include "ui/framework/oxGdi.h"
#include "ui/framework/oxUser.h"

// Qt's own, exported for the web engine, which sets it the same way when it is loaded first.
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {

constexpr const char* kHostProperty = "WEBHOST";
constexpr int kNoBrowser = 0x4002;

// The web engine draws through a graphics context that its windows share. Qt makes one at start
// when asked to before the application object exists, which loads the GL driver into every run;
// made here, before the engine is loaded, it costs only the runs that show a page.
void shareGraphicsContext()
{
    // When a share context already exists, for instance because the web engine was loaded first,
    // it is reused; the one made here is never deleted and lasts the run.
    if (qt_gl_global_share_context())
        return;
    auto* context = new QOpenGLContext;
    context->create();
    qt_gl_set_global_share_context(context);
}

// The browser plugin, loaded once at the first host window and kept for the rest of the run
// (a web engine cannot be unloaded).
oxCreateWebBrowserFn browserFactory()
{
    // A function-local static, so the lambda runs once however many host windows open; a null
    // result is kept too, so a missing plugin is never looked for again.
    static oxCreateWebBrowserFn factory = [] {
        shareGraphicsContext();
        QStringList candidates = {
            QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/zavoly/" ZAVOLY_WEBVIEW_PLUGIN_NAME),
            QStringLiteral(ZAVOLY_WEBVIEW_PLUGIN_BUILD_PATH),
        };
        for (const QString& path : candidates) {
            auto* library = new QLibrary(path);
            // Resolves every symbol when the library loads, so a plugin with unresolved
            // dependencies fails here rather than later.
            library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
            if (auto create = reinterpret_cast<oxCreateWebBrowserFn>(library->resolve(kWebBrowserEntryPoint)))
                return create;
            delete library;
        }
        return oxCreateWebBrowserFn(nullptr);
    }();
    return factory;
}

whbasewnd* hostOf(HWND hwnd) { return static_cast<whbasewnd*>(GetProp(hwnd, kHostProperty)); }

// The window procedure every host window shares.
LRESULT webHostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Messages that arrive before createWebHostWindow has set the property, or after WM_DESTROY
    // removed it, go straight to the built-in procedure.
    whbasewnd* host = hostOf(hwnd);
    if (!host)
        return oxBuiltinProc(hwnd, msg, wParam, lParam);
    LRESULT result = 0;
    bool handled = host->handleMessage(msg, wParam, lParam, result) != 0;
    // The host handles WM_DESTROY first, while the property still points at it; only then is the
    // window's reference dropped, which may delete the host.
    if (msg == WM_DESTROY) {
        RemoveProp(hwnd, kHostProperty);
        host->release();
    }
    return handled ? result : oxBuiltinProc(hwnd, msg, wParam, lParam);
}

// The host's native window: sizes and paints reach its procedure as WM_SIZE and WM_PAINT (with
// the device context in wParam).
class oxWebHostWidget : public QWidget {
public:
    explicit oxWebHostWidget(QWidget* owner)
        : QWidget(owner, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                             Qt::WindowCloseButtonHint)
    {
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        SendMessage(this, WM_SIZE, 0, MAKELPARAM(unsigned(width()), unsigned(height())));
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        HDC dc = oxCreatePainterDC(&painter);
        SendMessage(this, WM_PAINT, WPARAM(dc), 0);
        DeleteDC(dc);
    }
};

// Reads leading decimal digits and stops at the first other character: "1024" gives 1024, "80px"
// gives 80 and "" gives 0. Once the value passes 100000 the remaining digits are dropped, so the
// result never exceeds 1000009.
size_t parseDecimal(const std::u16string_view text)
{
    size_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9' || value > 100000)
            break;
        value = value * 10 + size_t(c - u'0');
    }
    return value;
}

}  // namespace

long whbasewnd::retain() { return references_.fetch_add(1); }

long whbasewnd::release()
{
    long after = references_.fetch_sub(1) - 1;
    if (after == 0)
        delete this;
    return after;
}

webhostwnd::~webhostwnd() = default;

int webhostwnd::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT&)
{
    switch (msg) {
    case WM_CREATE:
        // Without the plugin browser_ stays empty and WM_CREATE still succeeds; navigate then
        // returns kNoBrowser and hasBrowser reports false.
        if (oxCreateWebBrowserFn create = browserFactory())
            browser_.reset(create(hwnd, this));
        placeBrowser();
        return 1;
    case WM_DESTROY:
        browser_.reset();
        return 1;
    case WM_SIZE:
        placeBrowser();
        return 0;
    // Following the Win32 convention, a nonzero lParam marks a control notification, a nonzero
    // high word of wParam marks an accelerator, and anything else is a menu item.
    case WM_COMMAND:
        if (lParam)
            return onControlCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
        if (HIWORD(wParam))
            return onAcceleratorCommand(LOWORD(wParam));
        return onMenuCommand(LOWORD(wParam));
    default:
        return 0;
    }
}

void webhostwnd::placeBrowser()
{
    if (!browser_ || !hwnd)
        return;
    RECT position, clip;
    // When the override declines, the browser fills the whole client area; clip is filled but not
    // used here.
    if (!getBrowserRect(position, clip))
        GetClientRect(hwnd, &position);
    browser_->setGeometry(position);
}

int webhostwnd::onNavigateComplete(const char16_t*) { return 0; }
int webhostwnd::onBeforeNavigate(const char16_t*, int*) { return 0; }
int webhostwnd::onMenuCommand(int) { return 0; }
int webhostwnd::onAcceleratorCommand(int) { return 0; }
int webhostwnd::onControlCommand(int, int, HWND) { return 0; }
int webhostwnd::getBrowserRect(RECT&, RECT&) { return 0; }

void webhostwnd::beforeNavigate(const std::u16string& url)
{
    // Starts at 0, as onBeforeNavigate's contract says; beforeNavigate returns nothing to the
    // browser, so whatever the override sets goes no further.
    int flag = 0;
    onBeforeNavigate(url.c_str(), &flag);
}

void webhostwnd::navigateComplete(const std::u16string& url) { onNavigateComplete(url.c_str()); }

int webhostwnd::navigate(const char16_t* url, const void* postData, size_t postLength, const char16_t* headers)
{
    if (!browser_)
        return kNoBrowser;
    // The page may close its window while the first answer is awaited: keep this object alive.
    retain();
    std::string body;
    if (postData)
        body.assign(static_cast<const char*>(postData), postLength);
    // A null url or headers is passed as an empty string; hasBody follows postData, so a non-null
    // pointer with length 0 still makes an empty POST.
    int rc = browser_ ? browser_->navigate(url ? url : u"", body, postData != nullptr, headers ? headers : u"") : kNoBrowser;
    release();
    return rc & 0xFFFF;
}

int zavoly_webhostwnd::getBrowserRect(RECT& position, RECT& clip)
{
    GetClientRect(hwnd, &position);
    // The page sits below the caption strip. A client area 30 pixels high gives top 40, and bottom
    // is clamped to 40, so the page gets zero height instead of a negative one.
    position.top += kWebHostStripHeight;
    if (position.bottom < position.top)
        position.bottom = position.top;
    clip = position;
    return 1;
}

int zavoly_webhostwnd::handleMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    // The base runs first for every message, so on WM_DESTROY the browser is already gone when the
    // owner is told.
    int handled = webhostwnd::handleMessage(msg, wParam, lParam, result);
    switch (msg) {
    case WM_WEBHOST_CLOSE:
        DestroyWindow(hwnd);
        return 1;
    case WM_DESTROY:
        PostMessage(GetParent(hwnd), WM_WEBHOST_CLOSED, 0, 0);
        return 1;
    case WM_PAINT:
        if (auto dc = reinterpret_cast<HDC>(wParam); dc && caption.text()) {
            RECT strip{10, 10, 10000, kWebHostStripHeight};
            SetBkMode(dc, TRANSPARENT);
            DrawText(dc, caption.text(), -1, &strip, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
        }
        return handled;
    default:
        return handled;
    }
}

int zavoly_webhostwnd::onBeforeNavigate(const char16_t* url, int* flag)
{
    *flag = 0;
    std::u16string_view address = url ? std::u16string_view(url) : std::u16string_view();
    if (address.empty() || address.starts_with(u"javascript"))
        return 0;

    size_t width = 0, height = 0;
    char16_t* value = nullptr;
    // An item such as size=800x600 gives width 800 and height 600; a value without 'x', or no such
    // item, leaves both at 0.
    if (queryValue(url, u"size", &value) == 0) {
        std::u16string_view size(value);
        size_t x = size.find(u'x');
        if (x != std::u16string_view::npos) {
            width = parseDecimal(size.substr(0, x));
            height = parseDecimal(size.substr(x + 1));
        }
        delete[] value;
    }
    bool logout = false;
    if (queryValue(url, u"page", &value) == 0) {
        logout = std::u16string_view(value) == u"logout";
        delete[] value;
    }

    RECT window;
    GetWindowRect(hwnd, &window);
    // The comparison uses the outer size from GetWindowRect, so the requested size includes the
    // frame; the window is resized only when both numbers are positive and one of them differs.
    if (width > 0 && height > 0 && (size_t(window.right - window.left) != width || size_t(window.bottom - window.top) != height))
        SetWindowPos(hwnd, nullptr, 0, 0, int(width), int(height), SWP_NOZORDER | SWP_NOMOVE);
    // The close is posted, so the window is destroyed after the browser's callback returns and not
    // inside it; the caption is left as it was.
    if (logout) {
        *flag = 1;
        PostMessage(hwnd, WM_WEBHOST_CLOSE, 0, 0);
        return 0;
    }

    size_t scheme = address.find(u"//");
    size_t path = scheme == std::u16string_view::npos ? scheme : address.find(u'/', scheme + 2);
    caption = oxStr(std::u16string(address.substr(0, path)).c_str());
    RECT client;
    GetClientRect(hwnd, &client);
    RECT strip{0, 0, width ? int(width) : client.right, kWebHostStripHeight};
    InvalidateRect(hwnd, &strip, true);
    return 0;
}

webhostwnd* createWebHostWindow(webhostwndFactory& factory, const RECT& rect, HWND owner, const char16_t* title)
{
    webhostwnd* host = factory.createInstance();
    if (!host)
        return nullptr;
    auto* widget = new oxWebHostWidget(owner);
    widget->setObjectName(QStringLiteral("oxWebHost"));
    widget->setWindowTitle(QString::fromUtf16(title ? title : u""));
    widget->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    oxRegisterWindow(widget, oxWindowKind::Generic, 0, 0, webHostProc);
    // The property and hwnd are set before WM_CREATE is sent, so webHostProc finds the host and
    // placeBrowser has a window to measure.
    SetProp(widget, kHostProperty, static_cast<whbasewnd*>(host));
    host->hwnd = widget;
    host->retain();
    SendMessage(widget, WM_CREATE, 0, 0);
    return host;
}

// Items are split at '&' after the first '?'. For "p?size=800x600&page=logout" with key "page",
// the first item does not begin with the key, the second does, and *value becomes "logout". An
// item without '=' yields an empty string, and *value is null on every failure except a missing
// argument.
int queryValue(const char16_t* url, const char16_t* key, char16_t** value)
{
    if (!url || !key || !value)
        return ERROR_INVALID_PARAMETER;
    *value = nullptr;
    std::u16string_view address(url);
    size_t question = address.find(u'?');
    if (question == std::u16string_view::npos)
        return ERROR_NOT_FOUND;
    std::u16string_view query = address.substr(question + 1);
    std::u16string_view wanted(key);
    while (true) {
        size_t amp = query.find(u'&');
        std::u16string_view item = query.substr(0, amp);
        if (item.starts_with(wanted)) {
            size_t equals = item.find(u'=');
            std::u16string_view text = equals == std::u16string_view::npos ? std::u16string_view() : item.substr(equals + 1);
            auto* copy = new (std::nothrow) char16_t[text.size() + 1];
            if (!copy)
                return ERROR_OUTOFMEMORY;
            std::copy(text.begin(), text.end(), copy);
            copy[text.size()] = 0;
            *value = copy;
            return 0;
        }
        if (amp == std::u16string_view::npos)
            return ERROR_NOT_FOUND;
        query = query.substr(amp + 1);
    }
}
