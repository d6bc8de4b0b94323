/*
 * Runs a cycle of fetching, showing and probing the server lines. The reply to loadLines goes to
 * applyListReply, which takes over usable lines, shows them and starts a probe pass; when the pass
 * ends, the times are written into the lines and they are shown again. Each showing also points
 * apiBaseURL() at the stored choice. m_lines starts with the default line and is replaced only by
 * a non-empty list, which keeps selectedIndex() a valid index.
 */
#include "api/server_line_list.h"

#include "api/api_base_url.h"
#include "store/defaults.h"
#include "api/f_network_tool.h"
#include "api/preference_keys.h"
#include "api/service_endpoints.h"
#include "common/print_log.h"
#include "platform/appkit/notification_center.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <cstdio>
#include <memory>

const QString ServerLineList::VtChannelChangedNotification = QStringLiteral("VtChannelChangedNotification");

ServerLineList::ServerLineList(QObject* parent) : QObject(parent), m_lines{defaultServerLine()} {}

ServerLineList::~ServerLineList() = default;

QString ServerLineList::listFileURL() {
    return QStringLiteral("https://") + ServiceEndpoints::shared().lineListHost + QStringLiteral("/networkline.json");
}

void ServerLineList::loadLines() {
    // The QPointer turns null when this object is destroyed, so a reply that arrives later is
    // dropped instead of reaching a dead object.
    QPointer<ServerLineList> self(this);
    FNetworkTool::shared().request(listFileURL(), HTTPMethod::get, nullptr,
                                   [self](FResponseStatus status, std::optional<nlohmann::json> json,
                                          std::optional<QString>) {
                                       if (self)
                                           self->applyListReply(status, json);
                                   });
}

void ServerLineList::applyListReply(FResponseStatus status, const std::optional<nlohmann::json>& json) {
    if (status == FResponseStatus::success && json) {
        // The new lines start without speed or colour, so times measured for the old ones
        // disappear until the next pass ends.
        auto lines = serverLinesFromReply(*json);
        if (!lines.empty())
            m_lines = std::move(lines);
        else
            printLog({QStringLiteral("[ServerLine] the line list holds no usable line; the current lines stay")});
    }
    // Runs after a failed fetch as well: the stored choice is still applied and the current lines
    // are still probed.
    showLines();
    measureLatency();
}

int ServerLineList::selectedIndex() const {
    return selectedLineIndex(Defaults::shared().get(DefaultsKeys::hostChannelSeletctType()), m_lines.size());
}

void ServerLineList::showLines() {
    // The stored choice takes effect whenever the lines are shown.
    apiBaseURL() = apiBaseURLForLine(m_lines[size_t(selectedIndex())]);
    // Emitted after apiBaseURL() is set, so directly connected slots already see the new address.
    emit linesChanged();
}

QNetworkAccessManager* ServerLineList::manager() {
    if (!m_manager)
        m_manager = new QNetworkAccessManager(this);
    return m_manager;
}

void ServerLineList::measureLatency() {
    struct Pass {
        std::vector<ServerLine> lines; // as they were when the pass started
        std::vector<double> latencies;
        int pending = 0;
    };
    // Shared by the finished handlers of one pass and freed with the last of them. Passes may
    // overlap, and each has its own lines, times and count.
    auto pass = std::make_shared<Pass>();
    pass->lines = m_lines;
    pass->latencies.assign(m_lines.size(), 0);

    auto finishPass = [this, pass] {
        // Results stay tied to the line positions of the pass; a line that was
        // replaced meanwhile keeps what it shows.
        for (size_t i = 0; i < pass->lines.size() && i < m_lines.size(); ++i) {
            // The whole JSON object is compared, so a changed host at the same position does not
            // receive the old host's time. If the list shrank from 3 lines to 2, the third time is
            // dropped by the loop bound.
            if (m_lines[i].fields != pass->lines[i].fields)
                continue;
            m_lines[i].speed = latencyText(pass->latencies[i]);
            m_lines[i].color = latencyColor(pass->latencies[i]);
        }
        // This sets apiBaseURL() from the stored index again; a pick made while probes were
        // running survives because selectLine has stored it.
        showLines();
    };

    for (size_t i = 0; i < pass->lines.size(); ++i) {
        const auto host = pass->lines[i].host();
        if (!host)
            continue;
        const QString address = QStringLiteral("https://") + *host + QStringLiteral("/api");
        QNetworkRequest request{QUrl(address)};
        for (const auto& [name, value] : FNetworkTool::standardHeaders(address)) {
            if (name.compare("Authorization", Qt::CaseInsensitive) != 0)
                request.setRawHeader(name, value);
        }
        request.setSslConfiguration(ServiceEndpoints::shared().sslConfiguration());
        // A redirect is not followed, so the time is that of the line's own answer and not of the
        // place it points to.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

        // The first count ends this pass; the second spans overlapping passes, so isMeasuring()
        // stays true until the last probe of them all is done.
        ++pass->pending;
        ++m_pendingProbes;
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        QNetworkReply* reply = manager()->get(request);
        // Our own timer, so that a probe that runs into the time-out shows at
        // least the time-out.
        QTimer::singleShot(m_probeTimeoutMs, Qt::PreciseTimer, reply, [reply] {
            // abort() makes the reply emit finished, so a timed-out probe is counted down by the
            // same handler as the others. The reply is also the timer's context, which keeps the
            // timer from firing on a deleted reply.
            if (reply->isRunning())
                reply->abort();
        });
        connect(reply, &QNetworkReply::finished, this, [this, reply, pass, i, clock, address, finishPass] {
            // Read before the logging so that its cost is not counted. 57,400,000 ns gives 57.4,
            // shown as "57ms".
            pass->latencies[i] = double(clock->nsecsElapsed()) / 1e6;
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            printLog({QStringLiteral("[ServerLine] probe"), address,
                      status.isValid() ? QStringLiteral("HTTP %1").arg(status.toInt()) : reply->errorString(),
                      latencyText(pass->latencies[i])});
            reply->deleteLater();
            --m_pendingProbes;
            if (--pass->pending == 0)
                finishPass();
        });
    }
    // When no line has a host, no handler exists to end the pass, so it is ended here.
    if (pass->pending == 0)
        finishPass();
}

void ServerLineList::selectLine(int index) {
    if (index < 0 || size_t(index) >= m_lines.size())
        return;
    printLog({QStringLiteral("====选中了设备:"), index});
    const ServerLine& line = m_lines[size_t(index)];
    apiBaseURL() = apiBaseURLForLine(line);
    printLog({QStringLiteral("====") + apiBaseURL()});
    Defaults::shared().set(DefaultsKeys::hostChannelSeletctName(),
                           std::optional<QString>(line.name().value_or(QStringLiteral("自动线路"))));
    // selectedIndex() reads back this index and not the name, so the choice follows the position
    // in the list.
    Defaults::shared().set(DefaultsKeys::hostChannelSeletctType(), std::optional<int>(index));
    // Posted last, so that observers find the base URL and both stored values up to date.
    ui::NotificationCenter::defaultCenter().post(VtChannelChangedNotification);
}
