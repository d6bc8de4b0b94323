#pragma once

#include <QPointer>

#include "platform/web/web_view_backend.h"

class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;

namespace web {

class WebEnginePage;
class WebBridge;

// The QtWebEngine backend: a QWebEngineView whose page carries a QWebChannel
// and, at document start in the main frame, a shim that gives the page
// window.webkit.messageHandlers.<name>.postMessage (calls queue until the
// channel is up). Each load gets a new secret that only the main frame's shim
// knows, so a frame that reaches the channel transport cannot post. A new
// window (a link with a target, window.open) is only ever reported when a
// gesture of the user started it, with the address it is first led to and the
// origin of the frame that led it there, as the engine recorded it; nothing
// loads in it.
class WebEngineBackend : public WebViewBackend {
    Q_OBJECT
public:
    WebEngineBackend();
    ~WebEngineBackend() override;

    QWidget* widget() override;
    void setUserScripts(const QStringList& sources) override;
    void setMessageHandlerNames(const QStringList& names) override;
    void load(const QUrl& url) override;
    void loadHtml(const QString& html, const QUrl& baseUrl) override;
    void stop() override;
    QUrl url() const override;
    void evaluateJavaScript(const QString& script, std::function<void(const QVariant&)> result) override;

    // Called by the page and the bridge.
    bool shouldNavigate(const QUrl& url, bool isMainFrame);
    void receive(const QString& secret, const QString& name, const QString& payload);
    void requestNewWindow(const QUrl& url, const QUrl& initiator);

    // The shim's secret for the current load.
    const QString& secret() const { return secret_; }

private:
    void installScripts();
    // A new secret for the next document: a shim of an earlier load can no
    // longer post.
    void renewSecret();

    QPointer<QWebEngineView> view_;
    QWebEngineProfile* profile_ = nullptr;
    WebEnginePage* page_ = nullptr;
    QWebChannel* channel_ = nullptr;
    WebBridge* bridge_ = nullptr;
    QStringList userScripts_;
    QStringList handlerNames_;
    QString secret_;
};

// Run before the QApplication is made: lets QtWebEngine share GL contexts and,
// when the program runs as root (where Chromium cannot sandbox itself), turns
// the sandbox off with one printed line. Elsewhere the sandbox stays on.
void prepareWebEngine();

// After the application object is made and before its first window: every
// widget window composes its frames through OpenGL from the first one. A web
// view draws through OpenGL, and a window first shown without it is switched
// over when its first web view arrives: Qt replaces the native window while
// it is on screen, and on X11 the replacement can stop showing the window's
// updates for good. Left alone when the user chose (`QT_WIDGETS_RHI` set), on
// platforms that show no windows (offscreen, minimal), and where no OpenGL
// context can be made current: windows then draw as before, without OpenGL.
// Returns whether windows compose through OpenGL.
bool composeWindowsThroughOpenGL();

// False once composeWindowsThroughOpenGL found no usable OpenGL: a Qt web view
// in a window then brings the app down at the window's next frame, so web
// views show no page (UnavailableWebBackend).
bool webPagesCanDraw();

}  // namespace web
