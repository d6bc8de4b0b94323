#include "api/f_network_tool.h"

#include "api/api_base_url.h"
#include "api/login_session.h"
#include "api/service_endpoints.h"
#include "api/single_send_body.h"
#include "api/json_reading.h"
#include "api/version_header.h"
#include "common/json_helpers.h"
#include "common/log_levels.h"
#include "common/print_log.h"
#include "common/secret_mask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#ifndef TOLKARO_VERSION
#define TOLKARO_VERSION "0.0.0"
#endif

namespace {

const QString kNoConnectionMessage = QStringLiteral("网络连接失败");
const QString kOtherDeviceLogin = QStringLiteral("其他设备登录");
constexpr int kToastDelayMs = 250;

QByteArray verbOf(HTTPMethod method) {
    switch (method) {
    case HTTPMethod::get: return "GET";
    case HTTPMethod::post: return "POST";
    case HTTPMethod::put: return "PUT";
    case HTTPMethod::patch: return "PATCH";
    case HTTPMethod::delete_: return "DELETE";
    }
    return "GET";
}

QByteArray applicationVersion() {
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QByteArrayLiteral(TOLKARO_VERSION) : version.toUtf8();
}

void addAuthorization(HeaderList& headers, const QString& address) {
    const std::optional<QString> token = loginSession::loginToken();
    if (token && isApiLineHost(QUrl(address))) headers.append({"Authorization", "Bearer " + token->toUtf8()});
}

// Query text of a GET call: keys in order, values in their plain text form,
// both percent-encoded; arrays as "key[]=v", nested objects as "key[sub]=v".
void appendQueryItems(QStringList& items, const QString& key, const nlohmann::json& value) {
    if (value.is_array()) {
        for (const auto& element : value) appendQueryItems(items, key + QStringLiteral("[]"), element);
    } else if (value.is_object()) {
        for (const auto& [name, element] : value.items()) {
            appendQueryItems(items, key + QLatin1Char('[') + QString::fromStdString(name) + QLatin1Char(']'),
                             element);
        }
    } else {
        items.append(QString::fromLatin1(QUrl::toPercentEncoding(key) + '=' +
                                         QUrl::toPercentEncoding(jsonStringValue(value))));
    }
}

QString queryOf(const nlohmann::json& params) {
    QStringList items;
    for (const auto& [name, value] : params.items()) appendQueryItems(items, QString::fromStdString(name), value);
    return items.join(QLatin1Char('&'));
}

// Errors of the connection itself (refused, closed, timed out, TLS, ...), as
// opposed to an HTTP status the server chose.
bool isTransportError(QNetworkReply::NetworkError error) {
    return (error > QNetworkReply::NoError && error <= QNetworkReply::UnknownNetworkError) ||
           error == QNetworkReply::ContentReSendError;
}

QByteArray verbOfReply(const QNetworkReply* reply) {
    switch (reply->operation()) {
    case QNetworkAccessManager::GetOperation: return "GET";
    case QNetworkAccessManager::PostOperation: return "POST";
    case QNetworkAccessManager::PutOperation: return "PUT";
    case QNetworkAccessManager::DeleteOperation: return "DELETE";
    case QNetworkAccessManager::HeadOperation: return "HEAD";
    default: {
        const QByteArray custom = reply->request().attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
        return custom.isEmpty() ? QByteArray("?") : custom;
    }
    }
}

QString prettyJson(const nlohmann::json& json) {
    try {
        return QString::fromStdString(loggableJson(json).dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
    } catch (const nlohmann::json::exception&) {
        return QStringLiteral("unknown");
    }
}

QString paramsText(const nlohmann::json& params) {
    return params.is_null() ? QStringLiteral("{}")
                            : QString::fromStdString(
                                  loggableJson(params).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace

FNetworkTool& FNetworkTool::shared() {
    // Ends as the application object does (its first step): the network access
    // manager runs an HTTP thread that must not live on into the program's exit.
    static QPointer<FNetworkTool> tool;
    if (!tool) {
        tool = new FNetworkTool();
        if (QCoreApplication::instance()) qAddPostRoutine([] { delete tool.data(); });
    }
    return *tool;
}

FNetworkTool::FNetworkTool(QObject* parent) : QObject(parent) {}

FNetworkTool::~FNetworkTool() = default;

QNetworkAccessManager* FNetworkTool::manager() {
    if (!manager_) manager_ = new QNetworkAccessManager(this);
    return manager_;
}

bool FNetworkTool::carriesAuthorization(const HeaderList& headers) {
    for (const auto& header : headers) {
        if (header.first == "Authorization") return true;
    }
    return false;
}

HeaderList FNetworkTool::standardHeaders(const QString& address) {
    HeaderList headers = {{"Version", applicationVersion()},
                          {"Accept", "application/json"},
                          {"Content-Type", "application/json"},
                          {"platform", "13"}};
    addAuthorization(headers, address);
    return headers;
}

QByteArray versionHeaderValue() { return applicationVersion(); }

HeaderList FNetworkTool::uploadHeaders(const QString& address) {
    HeaderList headers = {{"Version", "1.1.5"},
                          {"Accept", "application/json"},
                          {"Content-Type", "multipart/form-data"},
                          {"platform", "4"}};
    addAuthorization(headers, address);
    return headers;
}

FNetworkTool::Call FNetworkTool::makeCall(Kind kind, const QString& url, const nlohmann::json& params,
                                          FCompletion completion) {
    Call call;
    call.kind = kind;
    call.address = resolveApiAddress(url);
    call.params = params;
    call.headers = kind == Kind::request ? standardHeaders(call.address) : uploadHeaders(call.address);
    call.completion = std::move(completion);
    if (!call.completion) {
        // A call without a completion still gets its reporting.
        call.completion = [](FResponseStatus, std::optional<nlohmann::json>, std::optional<QString>) {};
    }
    return call;
}

QPointer<QNetworkReply> FNetworkTool::request(const QString& url, HTTPMethod method, const nlohmann::json& params,
                                              FCompletion completion, RequestOptions options) {
    Call call = makeCall(Kind::request, url, params, std::move(completion));
    call.quiet = options.quiet;
    const QString testPrefix = ServiceEndpoints::shared().testServerPrefix;
    if (!testPrefix.isEmpty() && call.address.contains(testPrefix)) call.headers = {{"ss", "ss"}};
    if (refuseInsecure(call)) return nullptr;

    QUrl target(call.address);
    QByteArray body;
    if (method == HTTPMethod::get) {
        if (params.is_object() && !params.empty()) {
            const QString existing = target.query(QUrl::FullyEncoded);
            target.setQuery((existing.isEmpty() ? QString() : existing + QLatin1Char('&')) + queryOf(params),
                            QUrl::StrictMode);
        }
    } else if (!params.is_null()) {
        body = QByteArray::fromStdString(params.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }

    QNetworkRequest request(target);
    for (const auto& [name, value] : call.headers) request.setRawHeader(name, value);
    request.setTransferTimeout(options.timeoutMs > 0 ? options.timeoutMs : requestTimeoutMs_);
    request.setSslConfiguration(ServiceEndpoints::shared().sslConfiguration());
    if (carriesAuthorization(call.headers)) {
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    }
    const QByteArray verb = verbOf(method);
    QNetworkReply* reply = nullptr;
    if (method == HTTPMethod::get) {
        reply = manager()->get(request);
    } else if (method == HTTPMethod::post || method == HTTPMethod::patch) {
        // Not idempotent: sent once, whatever happens to the connection.
        auto* once = new SingleSendBody(body);
        once->prepare(request);
        reply = manager()->sendCustomRequest(request, verb, once);
        once->setParent(reply);
    } else {
        reply = manager()->sendCustomRequest(request, verb, body);
    }
    start(call, reply);
    return reply;
}

void FNetworkTool::cancel(const QPointer<QNetworkReply>& call) {
    QNetworkReply* reply = call.data();
    if (!reply) return;
    // Its completion goes first: the abort below reports the end as a
    // finish, which nobody hears any more.
    QObject::disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
}

// A plain-HTTP address never gets the token: such a call is refused before
// anything is sent, and reported as a call without an answer.
bool FNetworkTool::refuseInsecure(const Call& call) {
    if (QUrl(call.address).scheme().toLower() != QLatin1String("http") || !carriesAuthorization(call.headers)) {
        return false;
    }
    Outcome outcome;
    outcome.error = QStringLiteral("拒绝通过不加密的 http 连接发送登录凭据: %1").arg(maskSecrets(call.address));
    outcome.response = QStringLiteral("none");
    printWarning({outcome.error});
    finish(call, outcome);
    return true;
}

void FNetworkTool::start(const Call& call, QNetworkReply* reply) {
    QElapsedTimer clock;
    clock.start();
    connect(reply, &QNetworkReply::finished, this, [this, call, reply, clock] {
        reply->deleteLater();
        Outcome outcome;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid()) {
            outcome.httpStatus = status.toInt();
            outcome.response = QStringLiteral("HTTP %1 %2").arg(*outcome.httpStatus).arg(maskSecrets(reply->url().toString()));
        } else {
            outcome.response = QStringLiteral("none");
        }
        // A network-layer error after the status line (the connection closed
        // mid-body) leaves a partial body that may still parse: not a reply.
        outcome.transportError = outcome.httpStatus && isTransportError(reply->error());
        const QByteArray body = reply->isOpen() ? reply->readAll() : QByteArray();
        if (outcome.httpStatus && !outcome.transportError && !body.isEmpty()) {
            auto parsed = parseJson(std::string_view(body.constData(), size_t(body.size())), /*allowExceptions=*/false);
            if (!parsed.is_discarded()) outcome.json = std::move(parsed);
        }
        if (!outcome.json) {
            if (reply->error() == QNetworkReply::ContentReSendError) {
                // Qt's own wording for a refused resend is "Unknown error".
                outcome.error = QStringLiteral("连接在服务器回复前断开");
            } else if (!outcome.httpStatus || outcome.transportError) {
                outcome.error = reply->errorString();
            } else if (body.isEmpty()) {
                outcome.error = QStringLiteral("服务器没有返回内容 (HTTP %1)").arg(*outcome.httpStatus);
            } else {
                outcome.error = QStringLiteral("服务器返回的内容不是 JSON (HTTP %1)").arg(*outcome.httpStatus);
            }
        }
        // The one line every call prints: "POST /api/x 200 123 ms", a
        // warning with the service's message or the error when it failed.
        const QString statusText = outcome.httpStatus ? QString::number(*outcome.httpStatus) : QStringLiteral("-");
        const QString path = reply->url().path().isEmpty() ? QStringLiteral("/") : reply->url().path();
        const QString line = QStringLiteral("%1 %2 %3 %4 ms")
                                 .arg(QString::fromLatin1(verbOfReply(reply)), maskSecrets(path), statusText)
                                 .arg(clock.elapsed());
        const bool succeeded =
            outcome.json && (call.kind == Kind::file ? jsonMemberBool(*outcome.json, "isSucceed")
                                                     : jsonStringValue(*outcome.json, "isSucceed") == QLatin1String("true"));
        if (succeeded) {
            printInfo({line});
        } else {
            printWarning({line, maskSecrets(outcome.json ? jsonStringValue(*outcome.json, "message") : outcome.error)});
        }
        finish(call, outcome);
    });
}

void FNetworkTool::finish(const Call& call, const Outcome& outcome) {
    if (call.kind == Kind::request) {
        handleResponse(call, outcome);
    } else {
        handleUploadResponse(call, outcome);
    }
}

void FNetworkTool::handleResponse(const Call& call, const Outcome& outcome) {
    printLog({QStringLiteral("🚀 url: ") + maskSecrets(call.address)});
    printLog({QStringLiteral("📦 params: ") + paramsText(call.params)});
    if (outcome.json) {
        const nlohmann::json& json = *outcome.json;
        printLog({QStringLiteral("🍺 result:") + prettyJson(json)});
        const QString message = jsonStringValue(json, "message");
        if (jsonStringValue(json, "isSucceed") == QLatin1String("true")) {
            call.completion(FResponseStatus::success, json, std::nullopt);
            return;
        }
        call.completion(FResponseStatus::unusual, json, message);
        if (message.contains(kOtherDeviceLogin)) {
            forceLogout();
        } else if (!message.isEmpty()) {
            showTextLater(call, message);
        }
        return;
    }
    printLog({QStringLiteral("❌ 请求错误: ") + maskSecrets(outcome.error)});
    call.completion(FResponseStatus::failure, std::nullopt, outcome.error);
    if (outcome.httpStatus == 401) {
        forceLogout();
    } else if (!outcome.httpStatus || outcome.transportError) {
        showTextLater(call, kNoConnectionMessage);
    }
}

void FNetworkTool::showTextLater(const Call& call, const QString& text) {
    if (!call.quiet) showTextLater(text);
}

void FNetworkTool::showTextLater(const QString& text) {
    QTimer::singleShot(kToastDelayMs, this, [this, text] {
        if (handlers_.showText) {
            handlers_.showText(text);
        } else {
            printLog({QStringLiteral("💬"), text});
        }
    });
}

void FNetworkTool::forceLogout() {
    // Signed out already (the login page's own start-up requests, or the
    // next rejection of a burst): the call only fails. Signing out again
    // would install a new login page whose requests are rejected in turn.
    if (!loginSession::hasSignedInUser()) {
        printLog({QStringLiteral("rejected while signed out; nothing to sign out")});
        return;
    }
    loginSession::clearSignedInUser();
    if (handlers_.showLoginAfterSignOut) {
        handlers_.showLoginAfterSignOut();
    } else {
        printLog({QStringLiteral("signed out by the service; the login page is due")});
    }
}
