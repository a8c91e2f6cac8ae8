// Web pages in a popup window of their own: a host window with the browser component inside it.
// The generic layer (whbasewnd, webhostwnd and its factory) hosts the browser and turns its
// navigations into virtual calls; zavoly_webhostwnd is the program's host, which shows the site's
// address in a 40-pixel strip above the page, follows the pages' "size" and "page=logout"
// requests and tells its owner (WM_USER + 2) when it goes.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "core/oxStr.h"
#include "ui/framework/oxTypes.h"
#include "ui/framework/oxWebBrowser.h"

inline constexpr UINT WM_WEBHOST_CLOSE = WM_USER + 1;   // the host destroys itself
inline constexpr UINT WM_WEBHOST_CLOSED = WM_USER + 2;  // posted to the owner when the host is gone
inline constexpr int kWebHostStripHeight = 40;

// A window object with a reference count; the window itself holds one reference while it exists.
class whbasewnd {
public:
    whbasewnd() = default;
    whbasewnd(const whbasewnd&) = delete;
    whbasewnd& operator=(const whbasewnd&) = delete;

    // The count before, plus one.
    virtual long retain();
    // The count after; at 0 the object deletes itself.
    virtual long release();
    // Nonzero when handled; then `result` is the window's answer.
    virtual int handleMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;

    HWND hwnd = nullptr;

protected:
    virtual ~whbasewnd() = default;

private:
    std::atomic<long> references_{1};
};

class webhostwnd : public whbasewnd, protected oxWebBrowserEvents {
public:
    int handleMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

    virtual int onNavigateComplete(const char16_t* url);
    // `flag` starts at 0; navigation always goes on.
    virtual int onBeforeNavigate(const char16_t* url, int* flag);
    virtual int onMenuCommand(int id);
    virtual int onAcceleratorCommand(int id);
    virtual int onControlCommand(int id, int notifyCode, HWND control);
    // Nonzero when it filled both rectangles (client coordinates); 0: the whole client area.
    virtual int getBrowserRect(RECT& position, RECT& clip);

    // Loads `url` with an optional form body and header lines. 0, or the number of the failure:
    // 0x4002 without a browser, else the network error of the first answer.
    int navigate(const char16_t* url, const void* postData, size_t postLength, const char16_t* headers);

    // Whether the browser component could be created (false when its plugin is missing).
    bool hasBrowser() const { return browser_ != nullptr; }

protected:
    ~webhostwnd() override;

private:
    void beforeNavigate(const std::u16string& url) override;
    void navigateComplete(const std::u16string& url) override;
    void placeBrowser();

    std::unique_ptr<oxWebBrowser> browser_;
};

class zavoly_webhostwnd : public webhostwnd {
public:
    int handleMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    int onBeforeNavigate(const char16_t* url, int* flag) override;
    int getBrowserRect(RECT& position, RECT& clip) override;

    // The address shown in the strip: scheme, "//" and host of the current page.
    oxStr caption;
};

class webhostwndFactory {
public:
    virtual ~webhostwndFactory() = default;
    // A new host with one reference.
    virtual webhostwnd* createInstance() = 0;
};

class zavoly_webhostwndFactory : public webhostwndFactory {
public:
    webhostwnd* createInstance() override { return new zavoly_webhostwnd; }
};

// Creates the host window (a popup with a frame, title and system menu, owned by `owner`) at
// `rect` in screen coordinates, not yet shown. The caller owns one reference of the result and
// gives it back with release; null when the window could not be created.
webhostwnd* createWebHostWindow(webhostwndFactory& factory, const RECT& rect, HWND owner, const char16_t* title);

// The value of the first item of `url`'s query that begins with `key`: what follows its first
// "=". 0 and a new copy in *value (free with delete[]); 1168 without a query or such an item;
// 87 for a missing argument.
int queryValue(const char16_t* url, const char16_t* key, char16_t** value);
