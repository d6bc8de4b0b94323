#pragma once

#include "api/f_response_status.h"
#include "api/server_line.h"

#include <QObject>
#include <QPointer>

#include <vector>

class QNetworkAccessManager;

// The server lines the user can choose from, with their measured latency, and
// the stored choice. The chooser view shows it; this object fetches the list
// file, points apiBaseURL() at the chosen line, probes each line and stores
// a pick.
class ServerLineList : public QObject {
    Q_OBJECT
public:
    // Name of the notification posted after the user picked a line.
    static const QString VtChannelChangedNotification;

    explicit ServerLineList(QObject* parent = nullptr);
    ~ServerLineList() override;

    // The current lines in list-file order: the default line until a list arrives.
    const std::vector<ServerLine>& hostArrList() const { return m_lines; }

    // The list file: "https://" + the line-list host + "/networkline.json".
    static QString listFileURL();

    // Fetches the list file. When the reply is handled, the lines are shown
    // (linesChanged) and probed (linesChanged again when every probe is done).
    void loadLines();
    // Handles a list reply: a successful one with usable lines replaces the
    // list; any other keeps it. Then the selection is applied, linesChanged
    // emitted, and a probe pass started.
    void applyListReply(FResponseStatus status, const std::optional<nlohmann::json>& json);

    // The selected line index: the stored "hostChannelSeletctType" when it is
    // inside the list, else 0.
    int selectedIndex() const;
    // Probes every line with a host (GET "https://" + host + "/api") and times
    // each probe whatever its outcome. Probes send no login token, and their
    // failures neither sign the user out nor show a toast: a failed probe is
    // only a slow line.
    void measureLatency();
    bool isMeasuring() const { return m_pendingProbes > 0; }
    // The user picked the line at `index`: apiBaseURL(), then the stored name
    // and index, then VtChannelChangedNotification.
    void selectLine(int index);

    // Time-out of one probe (default 20 s, as every request).
    void setProbeTimeoutMs(int ms) { m_probeTimeoutMs = ms; }

signals:
    // The lines (or their latencies) changed: rebuild the cards.
    void linesChanged();

private:
    void showLines();
    QNetworkAccessManager* manager();

    std::vector<ServerLine> m_lines;
    int m_pendingProbes = 0;
    int m_probeTimeoutMs = 20000;
    QPointer<QNetworkAccessManager> m_manager;
};
