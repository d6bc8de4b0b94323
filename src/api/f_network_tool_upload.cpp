// The two multipart upload operations of FNetworkTool.

#include "api/f_network_tool.h"

#include "api/json_reading.h"
#include "api/login_session.h"
#include "api/service_endpoints.h"
#include "api/single_send_body.h"
#include "common/global_helpers.h"
#include "common/log_levels.h"
#include "common/print_log.h"
#include "common/secret_mask.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QUrl>

#include <cstdio>
#include <memory>

namespace {

// Bodies up to this size are kept in memory; a larger one is streamed from a
// temporary file that is removed with the upload.
constexpr qint64 kInMemoryBodyLimit = 10'000'000;
constexpr qint64 kPictureSizeLimit = 2'250'000;
const QString kOtherDeviceLogin = QStringLiteral("其他设备登录");

// A name inside a Content-Disposition header: quotes and line breaks are
// escaped as HTML forms do, so that a file name cannot add header lines or parts.
QByteArray dispositionValue(const QString& text) {
    QByteArray bytes = text.toUtf8();
    bytes.replace('"', "%22");
    bytes.replace('\r', "%0D");
    bytes.replace('\n', "%0A");
    return bytes;
}

// The text a parameter is sent as: texts unchanged, numbers in decimal,
// booleans as true/false; arrays and objects as compact JSON.
QByteArray partText(const nlohmann::json& value) {
    if (value.is_array() || value.is_object()) {
        return QByteArray::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    return jsonStringValue(value).toUtf8();
}

struct FormFile {
    QString fileName;
    QString mimeType;
    QByteArray data;
};

// A boundary of letters, digits and "-" only: a MIME token, so that it needs
// no quotes in the Content-Type header and strict parsers take it as sent.
QByteArray makeBoundary() {
    QByteArray random(24, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
    return "tolkaro-" + random.toHex();
}

QByteArray partHead(const QByteArray& boundary, const QByteArray& headers) {
    return "--" + boundary + "\r\n" + headers + "\r\n";
}

// The body: one text part per parameter in the dictionary's order, then
// "file". A body over the in-memory limit is written to a temporary file and
// read from there.
std::unique_ptr<SingleSendBody> makeForm(const nlohmann::json& params, const FormFile& file,
                                         const QByteArray& boundary) {
    QByteArray head;
    if (params.is_object()) {
        for (const auto& [key, value] : params.items()) {
            head += partHead(boundary, "Content-Disposition: form-data; name=\"" +
                                           dispositionValue(QString::fromStdString(key)) + "\"\r\n");
            head += partText(value) + "\r\n";
        }
    }
    head += partHead(boundary, "Content-Disposition: form-data; name=\"file\"; filename=\"" +
                                   dispositionValue(file.fileName) + "\"\r\nContent-Type: " +
                                   dispositionValue(file.mimeType) + "\r\n");
    const QByteArray tail = "\r\n--" + boundary + "--\r\n";
    const qint64 size = head.size() + file.data.size() + tail.size();
    if (size > kInMemoryBodyLimit) {
        auto spool = std::make_unique<QTemporaryFile>();
        if (spool->open() && spool->write(head) == head.size() && spool->write(file.data) == file.data.size() &&
            spool->write(tail) == tail.size() && spool->flush() && spool->seek(0)) {
            return std::make_unique<SingleSendBody>(spool.release());
        }
    }
    return std::make_unique<SingleSendBody>(head + file.data + tail);
}

// The detailed trail of an upload (TOLKARO_DEBUG=1 only).
void printLine(const QString& line) { printLog({line}); }

QString headersText(const HeaderList& headers) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [name, value] : headers) object[name.toStdString()] = value.toStdString();
    return QString::fromStdString(maskSecrets(object).dump());
}

}  // namespace

double FNetworkTool::jpegCompressionFactor(qint64 tiffBytes) {
    if (tiffBytes <= kPictureSizeLimit) return 1.0;
    return static_cast<double>(kPictureSizeLimit) / static_cast<double>(tiffBytes);
}

void FNetworkTool::uploadImage(const QString& url, const ui::Image& image, const nlohmann::json& params,
                               FCompletion completion) {
    Call call = makeCall(Kind::image, url, params, std::move(completion));

    const std::optional<QByteArray> tiff = image.tiffRepresentation();
    std::optional<QByteArray> jpeg;
    if (tiff) jpeg = compressedJPEGData(image, jpegCompressionFactor(tiff->size()));
    if (!jpeg) {
        // Nothing to send; the caller hears of it, the user sees nothing.
        call.completion(FResponseStatus::failure, std::nullopt, QStringLiteral("图片无法编码为 JPEG"));
        return;
    }
    if (refuseInsecure(call)) return;
    upload(call, QStringLiteral("file.jpeg"), QStringLiteral("image/jpeg"), *jpeg);
}

void FNetworkTool::uploadFile(const QString& url, const QByteArray& data, const QString& fileName,
                              const QString& mimeType, const nlohmann::json& params, FCompletion completion) {
    Call call = makeCall(Kind::file, url, params, std::move(completion));
    if (refuseInsecure(call)) return;
    upload(call, fileName, mimeType, data);
}

void FNetworkTool::upload(const Call& call, const QString& fileName, const QString& mimeType,
                          const QByteArray& data) {
    const QByteArray boundary = makeBoundary();
    std::unique_ptr<SingleSendBody> body = makeForm(call.params, {fileName, mimeType, data}, boundary);
    QNetworkRequest request{QUrl(call.address)};
    for (const auto& [name, value] : call.headers) {
        if (name != "Content-Type") request.setRawHeader(name, value);
    }
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    body->prepare(request);
    request.setSslConfiguration(ServiceEndpoints::shared().sslConfiguration());
    if (carriesAuthorization(call.headers)) {
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    }
    QNetworkReply* reply = manager()->post(request, body.get());
    body.release()->setParent(reply);  // the body and its spool file go with the reply
    start(call, reply);
}

void FNetworkTool::handleUploadResponse(const Call& call, const Outcome& outcome) {
    const QString separator(68, QLatin1Char('='));
    printLine(separator);
    printLine(QStringLiteral("url = ") + maskSecrets(call.address));
    printLine(separator);
    printLine(QStringLiteral("header = ") + headersText(call.headers));
    printLine(separator);
    printLine(QStringLiteral("parameters = ") +
              QString::fromStdString(loggableJson(call.params.is_null() ? nlohmann::json::object() : call.params).dump()));
    printLine(separator);

    if (outcome.json) {
        const nlohmann::json& json = *outcome.json;
        printLine((call.kind == Kind::image ? QStringLiteral("json = ") : QStringLiteral("value = ")) +
                  QString::fromStdString(loggableJson(json).dump(2, ' ', false, nlohmann::json::error_handler_t::replace)));
        printLine(separator);
        const QString message = jsonStringValue(json, "message");
        // The file upload reads the flag as a boolean (so 1 also succeeds);
        // the picture upload, like request(), compares its text with "true".
        const bool succeeded = call.kind == Kind::file
                                   ? jsonMemberBool(json, "isSucceed")
                                   : jsonStringValue(json, "isSucceed") == QLatin1String("true");
        if (succeeded) {
            call.completion(FResponseStatus::success, json, std::nullopt);
        } else if (message.contains(kOtherDeviceLogin) && loginSession::hasSignedInUser()) {
            forceLogout();
        } else {
            call.completion(FResponseStatus::unusual, json, message);
            if (!message.isEmpty()) showTextLater(message);
        }
        return;
    }

    if (call.kind == Kind::file) printLine(QStringLiteral("error = ") + outcome.error);
    printLine(QStringLiteral("response = ") + outcome.response);
    if (outcome.httpStatus == 401 && loginSession::hasSignedInUser()) {
        forceLogout();  // the caller hears nothing: its page goes away with the sign-out
        return;
    }
    call.completion(FResponseStatus::failure, std::nullopt, outcome.error);
    if (call.kind == Kind::file && (!outcome.httpStatus || outcome.transportError)) {
        showTextLater(QStringLiteral("网络连接失败"));
    }
}
