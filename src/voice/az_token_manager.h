#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <optional>

class FNetworkTool;

// One set of speech-service credentials: the deciphered authorization token
// and the region it is valid in.
struct AzTokenModel {
    QString token;
    QString area;
};

// Told of the credentials a speech-key manager fetches.
class AzTokenDelegate {
public:
    virtual ~AzTokenDelegate() = default;
    // The first token of a session: build the recogniser with it.
    virtual void tokenReceived(const AzTokenModel& model) = 0;
    // A later token: hand it to the running recogniser.
    virtual void tokenRefreshed(const AzTokenModel& model) = 0;
    // No key for a session that waits for its first one: four fetches in a
    // row got no reply, or the service refused the fetch. The manager gave up.
    virtual void tokenFailed(const QString& detail) = 0;
};

// Fetches the speech credentials from "/api/SecretKey/GetTokenV2", hands them
// to its delegate, broadcasts the region (or "failure") as
// "WRtokenAreaString", and fetches again after the reply's "expires" seconds.
// Main thread only.
class AzTokenManager : public QObject {
    Q_OBJECT
public:
    explicit AzTokenManager(QObject* parent = nullptr);
    ~AzTokenManager() override;

    static constexpr double defaultExpiresTime = 480.0;

    QPointer<QTimer> timer;
    int type = 0;
    QString no;
    int count = 1;
    int action = 1; // 1: the next success is a first fetch, 2: a refresh
    int retry = 0;
    std::optional<QDateTime> lastRequestTime;
    // Not owned; the owner sets it before each start and outlives the manager.
    AzTokenDelegate* delegate = nullptr;
    std::optional<QString> area;
    double expiresTime = defaultExpiresTime;
    // No fetch follows sooner than this, whatever the reply's "expires" says:
    // a service answering 0 must not be asked again tens of times a second.
    double minimumRefreshInterval = 5.0;

    // The client used for the fetch (FNetworkTool::shared() unless set).
    void setNetworkTool(FNetworkTool* tool) { tool_ = tool; }

    void performRequest();
    void scheduleRefresh();
    void stop();

private:
    void handleReply(int status, const std::optional<QString>& key, const QString& replyArea, double expires,
                     double sentAt);
    FNetworkTool* tool_ = nullptr;
    // Whether this cycle (from the last fetch made with `action` 1) has
    // handed its delegate a key: until then a session waits on the manager.
    bool keyDelivered_ = false;
};

// The notification carrying the region of each fetch, or "failure".
inline constexpr const char* kWRtokenAreaString = "WRtokenAreaString";
