#pragma once

#include "api/f_response_status.h"
#include "platform/appkit/image.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

enum class HTTPMethod { get, post, put, patch, delete_ };

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// How the client reaches the user. The HUD and the sign-out flow live in the
// shell and login features; they install themselves here at start-up. Until
// then (and in tools without a window) each operation prints a diagnostic line.
struct FNetworkToolHandlers {
    // A short toast (the shared HUD's showText).
    std::function<void(const QString& text)> showText;
    // The window part of a forced sign-out, run after the token and profile
    // are gone: close the floating subtitle window, colour the main window
    // and show the login page.
    std::function<void()> showLoginAfterSignOut;
};

// The program's one REST client. Every call to the service goes through
// request(); uploads through uploadImage() and uploadFile(). Failures are
// reported to the caller first (the completion runs on the main thread), then
// to the user: a server message as a toast 0.25 s later, a call without any
// answer as "网络连接失败" 0.25 s later; a rejected session signs the user out.
class FNetworkTool : public QObject {
    Q_OBJECT
public:
    // The process's instance, made on first use (on the main thread).
    static FNetworkTool& shared();

    // Tests make their own instances; the app uses shared().
    explicit FNetworkTool(QObject* parent = nullptr);
    ~FNetworkTool() override;

    void setHandlers(FNetworkToolHandlers handlers) { handlers_ = std::move(handlers); }

    // Time-out of request() (20 s); uploads have none of their own.
    void setRequestTimeoutMs(int ms) { requestTimeoutMs_ = ms; }

    // How one call differs from the others.
    struct RequestOptions {
        // Its own time-out (0: the client's, setRequestTimeoutMs).
        int timeoutMs = 0;
        // Its caller tells the user of its failure in words of its own: no
        // toast of the server's message or of "网络连接失败" (a rejected
        // session still signs the user out).
        bool quiet = false;
    };

    // One call; its completion runs exactly once, unless the call is
    // cancelled first. `url` is a path appended to apiBaseURL() or a full
    // address; `params` an object (null: none) sent in the query for GET and
    // as a JSON body otherwise. Returns the call in flight (null when it
    // ended at once), for `cancel`.
    QPointer<QNetworkReply> request(const QString& url, HTTPMethod method, const nlohmann::json& params,
                                    FCompletion completion, RequestOptions options);
    void request(const QString& url, HTTPMethod method, const nlohmann::json& params, FCompletion completion) {
        request(url, method, params, std::move(completion), RequestOptions{});
    }
    // Ends a call in flight at once: its connection is dropped and its
    // completion never runs. Nothing for a call that has ended.
    void cancel(const QPointer<QNetworkReply>& call);

    // Multipart upload of a picture as JPEG in the part "file" ("file.jpeg",
    // "image/jpeg"), after one text part per parameter. The completion runs at
    // most once: a forced sign-out replaces it.
    void uploadImage(const QString& url, const ui::Image& image, const nlohmann::json& params,
                     FCompletion completion);
    // Multipart upload of bytes in the part "file" with the caller's file name
    // and type, after one text part per parameter. Completion as uploadImage.
    void uploadFile(const QString& url, const QByteArray& data, const QString& fileName,
                    const QString& mimeType, const nlohmann::json& params, FCompletion completion);

    // Ends the session after the service rejected it: token and profile are
    // removed, then the window part runs (FNetworkToolHandlers).
    void forceLogout();

    // The request headers of a call to `address`, in the order they are sent;
    // "Authorization" only when a token is stored and the address is on an
    // API line host.
    static HeaderList standardHeaders(const QString& address);
    // Headers of the uploads: fixed version "1.1.5" and platform "4".
    static HeaderList uploadHeaders(const QString& address);

    // The JPEG quality of a picture whose TIFF representation has `tiffBytes`
    // bytes: 1 up to 2,250,000 bytes, else 2,250,000 / tiffBytes.
    static double jpegCompressionFactor(qint64 tiffBytes);

private:
    enum class Kind { request, image, file };
    struct Call {
        Kind kind = Kind::request;
        QString address;
        nlohmann::json params;
        HeaderList headers;
        FCompletion completion;
        bool quiet = false;
    };
    // What came back: the parsed body when it is JSON, the HTTP status when an
    // HTTP response arrived, and a description of what went wrong otherwise.
    struct Outcome {
        std::optional<nlohmann::json> json;
        std::optional<int> httpStatus;
        // The connection failed after the status line arrived (the body was
        // cut short): no usable reply, told to the user as a network failure.
        bool transportError = false;
        QString error;
        QString response;  // the HTTP response as the upload log prints it
    };

    static Call makeCall(Kind kind, const QString& url, const nlohmann::json& params, FCompletion completion);
    QNetworkAccessManager* manager();
    static bool carriesAuthorization(const HeaderList& headers);
    bool refuseInsecure(const Call& call);
    void upload(const Call& call, const QString& fileName, const QString& mimeType, const QByteArray& data);
    void start(const Call& call, QNetworkReply* reply);
    void showTextLater(const Call& call, const QString& text);
    void finish(const Call& call, const Outcome& outcome);
    void handleResponse(const Call& call, const Outcome& outcome);
    void handleUploadResponse(const Call& call, const Outcome& outcome);
    void showTextLater(const QString& text);

    FNetworkToolHandlers handlers_;
    QPointer<QNetworkAccessManager> manager_;
    int requestTimeoutMs_ = 20000;
};
