#include "platform/web/web_engine_backend.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QUuid>
#include <QWebChannel>
#include <QTimer>
#include <QWebEngineCertificateError>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <unistd.h>

namespace web {

namespace {
const QString kBridgeName = QStringLiteral("tolkaroNativeBridge");
const QString kShimName = QStringLiteral("tolkaro-message-handlers");

QString channelScript() {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning() << "[web] qwebchannel.js is missing; pages cannot post messages";
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

QString jsonString(const QString& text) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// A page can post any text, so a message nested deeper than this is refused
// as one that is not JSON: the tree's owners copy it and write it out, which
// recurses once per level. Nothing a page of ours posts comes near it.
constexpr int kMaxMessageDepth = 256;

// The library's own tree builder, stopped at the first array or object
// nested beyond kMaxMessageDepth. (Its parser callbacks could drop deep
// values too, but they rescan a container at the end of every object in it,
// which makes a wide array cost the square of its length.)
class BoundedTreeBuilder : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
public:
    using json_sax_dom_parser::json_sax_dom_parser;
    bool start_object(std::size_t size) { return ++depth_ <= kMaxMessageDepth && json_sax_dom_parser::start_object(size); }
    bool end_object() {
        --depth_;
        return json_sax_dom_parser::end_object();
    }
    bool start_array(std::size_t size) { return ++depth_ <= kMaxMessageDepth && json_sax_dom_parser::start_array(size); }
    bool end_array() {
        --depth_;
        return json_sax_dom_parser::end_array();
    }

private:
    int depth_ = 0;
};

// The payload as JSON; a discarded value when it is not JSON or nests too deep.
nlohmann::json parseMessage(const QString& payload) {
    nlohmann::json parsed;
    BoundedTreeBuilder builder(parsed, /*allow_exceptions_=*/false);
    if (!nlohmann::json::sax_parse(payload.toStdString(), &builder) || builder.is_errored())
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return parsed;
}
}  // namespace

class WebBridge : public QObject {
    Q_OBJECT
public:
    explicit WebBridge(WebEngineBackend* backend) : backend_(backend) {}
    Q_INVOKABLE void post(const QString& secret, const QString& name, const QString& payload) {
        backend_->receive(secret, name, payload);
    }

private:
    WebEngineBackend* backend_;
};

QString newSecret() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// Stands in for a new window the page asked for. Nothing loads in it: every
// request it makes is stopped before it leaves. The first request of its
// main frame carries the address the window was to show and, in the engine's
// own record, the origin of the frame that started that navigation: the
// frame that called window.open, followed a link with a target, or led a
// blank window on (w.location = ...). Both are handed on once, and the
// stand-in goes.
class NewWindowCatcher : public QWebEnginePage {
public:
    using Report = std::function<void(const QUrl& url, const QUrl& initiator)>;

    NewWindowCatcher(QWebEngineProfile* profile, Report report, QObject* parent)
        : QWebEnginePage(profile, parent), interceptor_(this), report_(std::move(report)) {
        // A window that is never led to a web address goes quietly.
        QTimer::singleShot(30000, this, [this] { deleteLater(); });
    }
    ~NewWindowCatcher() override { setUrlRequestInterceptor(nullptr); }

    // Once the request has given this page the new window's contents: an
    // interceptor set before belongs to the contents that were replaced.
    void watchRequests() { setUrlRequestInterceptor(&interceptor_); }

protected:
    // Only a web address of the main frame goes on, as far as the
    // interceptor; anything else (a frame, data:, javascript:) stops here
    // and the window waits for a web address.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        const QString scheme = url.scheme().toLower();
        return isMainFrame && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
    }

private:
    class Interceptor : public QWebEngineUrlRequestInterceptor {
    public:
        explicit Interceptor(NewWindowCatcher* catcher) : catcher_(catcher) {}
        void interceptRequest(QWebEngineUrlRequestInfo& info) override {
            info.block(true);
            if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
                catcher_->caught(info.requestUrl(), info.initiator());
        }

    private:
        NewWindowCatcher* catcher_;
    };

    void caught(const QUrl& url, const QUrl& initiator) {
        if (!report_) return;
        // Out of the engine's call first, and nothing of this page touched
        // after the report: the owner may drop the view, and this page with it.
        QTimer::singleShot(0, this, [this, report = std::move(report_), url, initiator] {
            deleteLater();
            report(url, initiator);
        });
        report_ = nullptr;
    }

    Interceptor interceptor_;
    Report report_;
};

class WebEnginePage : public QWebEnginePage {
public:
    WebEnginePage(WebEngineBackend* backend, QWebEngineProfile* profile, QObject* parent)
        : QWebEnginePage(profile, parent), backend_(backend) {
        // Every new window, from a link or from a script, is announced here
        // once createWindow gave the engine no page: with whether a gesture
        // of the user (a click, a key) started it. Its address is not enough:
        // it says nothing of the frame that asked, and a window opened
        // without one (window.open(), window.open('')) is announced as
        // about:blank#blocked before the opener leads it anywhere. The window
        // opens in a stand-in that reports its first navigation instead.
        connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
            // A script running on its own opens nothing.
            if (!request.isUserInitiated()) {
                qInfo().noquote() << "[web] new window refused: no user gesture";
                return;
            }
            QPointer<WebEngineBackend> backend(backend_);
            auto* catcher = new NewWindowCatcher(
                this->profile(),
                [backend](const QUrl& url, const QUrl& initiator) {
                    if (backend) backend->requestNewWindow(url, initiator);
                },
                this);
            request.openIn(catcher);
            catcher->watchRequests();
        });
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        return backend_->shouldNavigate(url, isMainFrame);
    }
    // The engine asks for the new window's page before it announces the
    // request, and does not tell here whether the user's gesture started
    // it: no page, so that the announcement decides.
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
    WebEngineBackend* backend_;
};

WebEngineBackend::WebEngineBackend() : secret_(newSecret()) {
    view_ = new QWebEngineView;
    // A private, in-memory profile per view: a certificate one view accepted
    // for its trusted host is not accepted for another view, and nothing of
    // a page is kept on disk.
    profile_ = new QWebEngineProfile(this);
    page_ = new WebEnginePage(this, profile_, view_);
    // Windows open only on a gesture of the user (the engine's popup rule).
    page_->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    view_->setPage(page_);
    channel_ = new QWebChannel(this);
    bridge_ = new WebBridge(this);
    bridge_->setParent(this);
    channel_->registerObject(kBridgeName, bridge_);
    page_->setWebChannel(channel_, QWebEngineScript::MainWorld);
    connect(page_, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        if (client_) client_->backendDidChangeUrl(url);
    });
    connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (client_) client_->backendDidFinishLoad(ok, ok ? QString() : QStringLiteral("页面加载失败"));
    });
    connect(page_, &QWebEnginePage::certificateError, this, [this](const QWebEngineCertificateError& error) {
        QWebEngineCertificateError copy = error;
        const bool accept = client_ && copy.isOverridable() &&
                            client_->backendShouldAcceptCertificate(copy.certificateChain(), copy.url().host());
        if (accept) {
            copy.acceptCertificate();
        } else {
            qInfo().noquote() << "[web] untrusted certificate refused for" << copy.url().host();
            copy.rejectCertificate();
        }
    });
    installScripts();
}

WebEngineBackend::~WebEngineBackend() {
    if (view_) delete view_.data();
}

QWidget* WebEngineBackend::widget() { return view_; }

void WebEngineBackend::setUserScripts(const QStringList& sources) {
    userScripts_ = sources;
    installScripts();
}

void WebEngineBackend::setMessageHandlerNames(const QStringList& names) {
    handlerNames_ = names;
    installScripts();
}

void WebEngineBackend::installScripts() {
    QWebEngineScriptCollection& scripts = page_->scripts();
    scripts.clear();

    QStringList quotedNames;
    for (const QString& name : handlerNames_) quotedNames.append(jsonString(name));
    static const QString library = channelScript();
    QString shim = library + QStringLiteral(R"JS(
;(function () {
  var secret = %1;
  var names = [%2];
  var queue = [];
  var bridge = null;
  function kindOf(value) {
    if (typeof value === 'string') return 'text';
    if (value !== null && typeof value === 'object' && !Array.isArray(value)) return 'object';
    return 'other';
  }
  function send(name, value) {
    var payload;
    try {
      payload = JSON.stringify({ kind: kindOf(value), value: value === undefined ? null : value });
    } catch (e) {
      payload = JSON.stringify({ kind: 'other', value: null });
    }
    if (bridge) bridge.post(secret, name, payload); else queue.push([name, payload]);
  }
  var handlers = {};
  names.forEach(function (name) {
    handlers[name] = Object.freeze({ postMessage: function (value) { send(name, value); } });
  });
  window.webkit = { messageHandlers: Object.freeze(handlers) };
  function connect() {
    if (typeof qt === 'undefined' || !qt.webChannelTransport || typeof QWebChannel === 'undefined') {
      setTimeout(connect, 10);
      return;
    }
    new QWebChannel(qt.webChannelTransport, function (channel) {
      bridge = channel.objects.%3;
      queue.forEach(function (entry) { bridge.post(secret, entry[0], entry[1]); });
      queue = [];
    });
  }
  connect();
})();
)JS")
                       .arg(jsonString(secret_), quotedNames.join(QLatin1Char(',')), kBridgeName);

    auto addScript = [&scripts](const QString& name, const QString& source) {
        QWebEngineScript script;
        script.setName(name);
        script.setSourceCode(source);
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(false);
        scripts.insert(script);
    };
    addScript(kShimName, shim);
    for (int i = 0; i < userScripts_.size(); ++i) {
        addScript(QStringLiteral("tolkaro-user-script-%1").arg(i), userScripts_.at(i));
    }
}

void WebEngineBackend::renewSecret() {
    secret_ = newSecret();
    installScripts();
}

void WebEngineBackend::load(const QUrl& url) {
    renewSecret();
    page_->load(url);
}

void WebEngineBackend::loadHtml(const QString& html, const QUrl& baseUrl) {
    renewSecret();
    page_->setHtml(html, baseUrl);
}

void WebEngineBackend::stop() { page_->triggerAction(QWebEnginePage::Stop); }

QUrl WebEngineBackend::url() const { return page_->url(); }

void WebEngineBackend::evaluateJavaScript(const QString& script, std::function<void(const QVariant&)> result) {
    if (result) {
        page_->runJavaScript(script, QWebEngineScript::MainWorld, [result](const QVariant& value) { result(value); });
    } else {
        page_->runJavaScript(script, QWebEngineScript::MainWorld);
    }
}

bool WebEngineBackend::shouldNavigate(const QUrl& url, bool isMainFrame) {
    return client_ ? client_->backendShouldNavigate(url, isMainFrame) : false;
}

void WebEngineBackend::requestNewWindow(const QUrl& url, const QUrl& initiator) {
    if (client_) client_->backendDidRequestNewWindow({url, initiator, true});
}

void WebEngineBackend::receive(const QString& secret, const QString& name, const QString& payload) {
    if (secret != secret_) {
        qInfo().noquote() << "[web] message without the page's secret ignored";
        return;
    }
    if (!client_) return;
    const nlohmann::json parsed = parseMessage(payload);
    if (parsed.is_discarded() || !parsed.is_object()) return;
    const std::string kind = parsed.value("kind", std::string());
    nlohmann::json value = parsed.contains("value") ? parsed.at("value") : nlohmann::json();
    MessageKind messageKind = MessageKind::other;
    if (kind == "object" && value.is_object()) {
        messageKind = MessageKind::object;
    } else if (kind == "text" && value.is_string()) {
        messageKind = MessageKind::text;
    }
    client_->backendDidReceiveMessage(name, messageKind, value);
}

void prepareWebEngine() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        qInfo().noquote() << "[web] running as root: the web pages' sandbox is off";
    }
}

namespace {

// Whether the start-up probe found OpenGL missing.
bool& openGLMissing() {
    static bool missing = false;
    return missing;
}

// Whether this process can make an OpenGL context current: what composing a
// window through OpenGL needs first. A context that is made but cannot be made
// current (a broken driver, an X server without GLX) counts as none.
bool openGLUsable() {
    QOpenGLContext context;
    if (!context.create()) return false;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) return false;
    context.doneCurrent();
    return true;
}

}  // namespace

bool composeWindowsThroughOpenGL() {
    static const char* const kVariable = "QT_WIDGETS_RHI";
    if (qEnvironmentVariableIsSet(kVariable)) return qEnvironmentVariableIntValue(kVariable) != 0;
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return false;
    if (!openGLUsable()) {
        openGLMissing() = true;
        qInfo().noquote() << "[web] no usable OpenGL: windows draw without it, and web pages are not shown";
        return false;
    }
    // Qt reads it when it makes the first window's native surface.
    qputenv(kVariable, "1");
    return true;
}

bool webPagesCanDraw() { return !openGLMissing(); }

}  // namespace web

#include "web_engine_backend.moc"
