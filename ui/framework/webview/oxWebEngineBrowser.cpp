// The browser component over Qt WebEngine, built as a plugin library that the web host loads at
// its first window.
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <memory>
#include <unistd.h>

#include "ui/framework/oxWebBrowser.h"

namespace {

// How long navigate waits for the first answer before it lets the page go on by itself.
constexpr int kFirstAnswerMs = 30000;

std::u16string wide(const QString& text) { return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())); }

class Page : public QWebEnginePage {
public:
    Page(QWebEngineProfile* profile, QObject* parent, oxWebBrowserEvents* events)
        : QWebEnginePage(profile, parent), events_(events)
    {
    }

    // The host is going: nothing more reaches it.
    void detach()
    {
        events_ = nullptr;
        disconnect();
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        if (isMainFrame && events_)
            events_->beforeNavigate(wide(url.toString()));
        return true;
    }

private:
    oxWebBrowserEvents* events_;
};

// Chromium's sandbox refuses to start for root; a desktop session never runs us as root, tests
// and containers may.
void prepareEngine()
{
    static bool prepared = [] {
        if (::geteuid() == 0) {
            QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
            if (!flags.contains("--no-sandbox"))
                qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --no-sandbox").trimmed());
        }
        return true;
    }();
    (void)prepared;
}

class WebEngineBrowser : public oxWebBrowser {
public:
    WebEngineBrowser(QWidget* host, oxWebBrowserEvents* events)
    {
        prepareEngine();
        view_ = new QWebEngineView(host);
        view_->setObjectName(QStringLiteral("oxWebView"));
        // A profile of its own, off the record: service pages leave nothing on disk. The page must
        // go before its profile, so neither hangs on the view.
        profile_ = new QWebEngineProfile();
        page_ = new Page(profile_, nullptr, events);
        view_->setPage(page_);
        QObject::connect(page_, &QWebEnginePage::loadFinished, page_, [this, events](bool) {
            if (page_)
                events->navigateComplete(wide(page_->url().toString()));
        });
        QObject::connect(page_, &QWebEnginePage::loadingChanged, page_, [load = load_](const QWebEngineLoadingInfo& info) {
            if (load->answered)
                return;  // only the load navigate waits for is reported
            if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
                // A second start while the first answer is still out: the page went elsewhere (its
                // own log-out link, say), and nothing was refused.
                if (load->starts++ > 0)
                    load->answered = true;
            } else if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus ||
                       info.status() == QWebEngineLoadingInfo::LoadStoppedStatus) {
                load->answered = true;
            } else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
                // An HTTP error status still shows the server's page, and a load the next
                // navigation cut short was not refused: only a failed transport counts.
                constexpr int kAborted = -3;
                bool transport = info.errorDomain() != QWebEngineLoadingInfo::HttpStatusCodeDomain && info.errorCode() != kAborted;
                load->error = transport ? (info.errorCode() < 0 ? -info.errorCode() : info.errorCode()) : 0;
                if (transport && load->error == 0)
                    load->error = 1;
                load->answered = true;
            }
        });
        view_->show();
    }

    // Deleted later, in this order: the browser may go from inside one of the page's own signals.
    ~WebEngineBrowser() override
    {
        load_->gone = true;
        if (view_)
            view_->hide();
        if (page_)
            page_->detach();
        for (QObject* object : {static_cast<QObject*>(view_), static_cast<QObject*>(page_), static_cast<QObject*>(profile_)})
            if (object)
                object->deleteLater();
    }

    void setGeometry(const RECT& rect) override
    {
        if (view_)
            view_->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    }

    int navigate(const std::u16string& url, const std::string& body, bool hasBody, const std::u16string& headers) override
    {
        if (!page_)
            return 1;
        QWebEngineHttpRequest request(QUrl(QString::fromUtf16(url.data(), qsizetype(url.size()))),
                                      hasBody ? QWebEngineHttpRequest::Post : QWebEngineHttpRequest::Get);
        for (const QString& line : QString::fromUtf16(headers.data(), qsizetype(headers.size())).split(QStringLiteral("\r\n"))) {
            qsizetype colon = line.indexOf(u':');
            if (colon > 0)
                request.setHeader(line.left(colon).trimmed().toLatin1(), line.mid(colon + 1).trimmed().toLatin1());
        }
        if (hasBody)
            request.setPostData(QByteArray(body.data(), qsizetype(body.size())));
        // The page may close its window, and so delete this browser, before the answer is in:
        // from here on only `load` is used.
        std::shared_ptr<Load> load = load_;
        *load = Load{};
        page_->load(request);

        // Wait for the first answer, so that an unreachable server is reported to the caller.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (load->answered || load->gone)
                loop.quit();
        });
        QTimer::singleShot(kFirstAnswerMs, &loop, &QEventLoop::quit);
        poll.start(10);
        loop.exec();
        load->answered = true;
        return load->gone ? 0 : load->error;
    }

private:
    QPointer<QWebEngineView> view_;
    QPointer<QWebEngineProfile> profile_;
    QPointer<Page> page_;
    // The load navigate waits for; shared with the page's signal, which may outlive this object.
    struct Load {
        bool answered = false;
        bool gone = false;  // the browser was deleted meanwhile
        int starts = 0;
        int error = 0;
    };
    std::shared_ptr<Load> load_ = std::make_shared<Load>(Load{true});
};

}  // namespace

extern "C" __attribute__((visibility("default"))) oxWebBrowser* oxCreateWebBrowser(HWND host, oxWebBrowserEvents* events)
{
    return new WebEngineBrowser(host, events);
}
