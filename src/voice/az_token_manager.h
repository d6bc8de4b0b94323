#pragma once

#include <QDateTime>
#include <QNetworkReply>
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
    // No key for a session: its first fetch failed (`detail` names the
    // cause as the user is told it: the service out of reach, the fetch
    // refused, a reply without a usable key), or a running session's key
    // could not be renewed in four fetches in a row. The manager gave up:
    // it fetches nothing more until it is started again.
    virtual void tokenFailed(const QString& detail) = 0;
};

// Fetches the speech credentials from "/api/SecretKey/GetTokenV2", hands them
// to its delegate, broadcasts the region (or "failure") as
// "WRtokenAreaString", and fetches again after the reply's "expires" seconds.
// A reply is a key only with a key that deciphers to something a header
// carries as it is (visible ASCII,
// spaces and tabs; at most 8 KiB) and a region that is a host
// label (letters, digits, hyphens); anything else is a
// service error, never handed over. A session's first key is fetched once:
// its failure is told at once, with its cause. A renewal that fails is
// tried again (four fetches in all) while the running recogniser keeps its
// key. `stop` ends the chain at once: the fetch in flight is dropped and no
// failure or timer of it starts another.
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
    // Whether a fetch is in flight.
    bool isFetching() const { return !inFlight_.isNull(); }

    // Whether `area` may stand in a host name: a DNS label of letters,
    // digits and hyphens.
    static bool isHostLabel(const QString& area);

    // What the user is told when the first key cannot be had.
    static const QString kUnreachableMessage;
    static const QString kRefusedMessage;
    static const QString kUnusableKeyMessage;
    static const QString kBadRegionMessage;

private:
    void handleReply(int status, const std::optional<QString>& key, const QString& replyArea, double expires,
                     double sentAt, const QString& refusal);
    // A reply that failed (no key): `cause` is what the user is told.
    void fetchFailed(bool refused, const QString& cause);
    FNetworkTool& tool() const;
    FNetworkTool* tool_ = nullptr;
    QPointer<QNetworkReply> inFlight_;
    // Counts chains: a reply or timer of a chain that was stopped does nothing.
    quint64 chain_ = 0;
    // Whether this cycle (from the last fetch made with `action` 1) has
    // handed its delegate a key: until then a session waits on the manager.
    bool keyDelivered_ = false;
};

// The notification carrying the region of each fetch, or "failure".
inline constexpr const char* kWRtokenAreaString = "WRtokenAreaString";
