// The browser component behind the web host window. It lives in a plugin library that is loaded
// at the first service page only, so a program that never opens one does not pay for the web
// engine; this header is the whole contract between the two.
#pragma once

#include <cstdint>
#include <string>

#include "ui/framework/oxTypes.h"

// What the browser tells its host, on the user-interface thread.
class oxWebBrowserEvents {
public:
    // A top-level navigation is about to start (or was started by navigate); it always goes on.
    virtual void beforeNavigate(const std::u16string& url) = 0;
    // A navigation has finished loading.
    virtual void navigateComplete(const std::u16string& url) = 0;

protected:
    ~oxWebBrowserEvents() = default;
};

class oxWebBrowser {
public:
    virtual ~oxWebBrowser() = default;
    // Where the page is shown inside the host window, in the host's client coordinates.
    virtual void setGeometry(const RECT& rect) = 0;
    // Starts loading `url`: a POST of `body` when given (`hasBody`), else a GET; `headers` are
    // "Name: value" lines separated by CR LF. Waits until the first answer is in and returns 0, or
    // the network error number when the page could not be reached.
    virtual int navigate(const std::u16string& url, const std::string& body, bool hasBody,
                         const std::u16string& headers) = 0;
};

// The plugin's one entry point: a browser shown inside `host`, reporting to `events`.
using oxCreateWebBrowserFn = oxWebBrowser* (*)(HWND host, oxWebBrowserEvents* events);
inline constexpr const char* kWebBrowserEntryPoint = "oxCreateWebBrowser";
