/*
 * Turns a list reply into server lines and derives what is shown or used from them: the base URL,
 * the latency label and its colour. A line keeps its whole JSON object in fields, and name() and
 * host() check the type on each call, so a missing or non-text value gives nullopt. Nothing here
 * keeps state; the default host comes from ServiceEndpoints::shared().
 */
#include "api/server_line.h"

#include "api/service_endpoints.h"
#include "common/print_log.h"

namespace {

void diagnostic(const QString& line) { printLog({QStringLiteral("[ServerLine]"), line}); }

} // namespace

std::optional<QString> ServerLine::name() const {
    auto it = fields.find("name");
    if (it == fields.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

std::optional<QString> ServerLine::host() const {
    auto it = fields.find("host");
    // The type test has to come before get_ref, which throws on a value that is not a string.
    if (it == fields.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

ServerLine defaultServerLine() {
    ServerLine line;
    line.fields = {{"type", 1},
                   {"name", "自动线路"},
                   {"host", ServiceEndpoints::shared().apiHost.toStdString()},
                   {"sort", 1}};
    line.color = ui::Color::gray();
    return line;
}

std::vector<ServerLine> serverLinesFromReply(const nlohmann::json& reply) {
    std::vector<ServerLine> lines;
    if (!reply.is_object())
        return lines;
    auto result = reply.find("result");
    if (result == reply.end() || !result->is_array())
        return lines;
    for (const auto& element : *result) {
        if (!element.is_object())
            continue;
        ServerLine line;
        line.fields = element;
        // name() reads fields, so they are assigned first; the dereference of line.name() in the
        // later message relies on this test having passed.
        if (!line.name()) {
            diagnostic(QStringLiteral("a line without a text name is skipped: %1")
                           .arg(QString::fromStdString(element.dump())));
            continue;
        }
        auto host = element.find("host");
        // A missing host is accepted, and the line then uses the default base URL. A host that is
        // present but null, a number or "" drops the line.
        if (host != element.end() && !(host->is_string() && isValidHost(QString::fromStdString(*host)))) {
            diagnostic(QStringLiteral("line \"%1\" is skipped: its host is not host[:port]: %2")
                           .arg(*line.name(), QString::fromStdString(host->dump())));
            continue;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

int selectedLineIndex(std::optional<int> storedIndex, size_t lineCount) {
    // With 3 lines a stored 2 gives 2, while 3, -1 or no value gives 0. An empty list also gives
    // 0, so callers that index with the result need at least one line.
    if (storedIndex && *storedIndex >= 0 && size_t(*storedIndex) < lineCount)
        return *storedIndex;
    return 0;
}

QString apiBaseURLForLine(const ServerLine& line) {
    if (auto host = line.host())
        return QStringLiteral("https://") + *host;
    return ServiceEndpoints::shared().defaultApiBaseURL();
}

int latencyBand(double milliseconds) {
    // A bound belongs to the slower band: 99.9 gives 0, 100 gives 1 and 800 gives 3. NaN fails
    // these comparisons and ends in 3 too.
    if (milliseconds >= 0 && milliseconds < 100)
        return 0;
    if (milliseconds >= 100 && milliseconds < 300)
        return 1;
    if (milliseconds >= 300 && milliseconds < 800)
        return 2;
    return 3;
}

LatencyRgb latencyBandRgb(int band) {
    switch (band) {
    case 0: return {129, 221, 82};
    case 1: return {255, 204, 102};
    case 2: return {170, 82, 0};
    default: return {255, 75, 68};
    }
}

ui::Color latencyColor(double milliseconds) {
    const LatencyRgb rgb = latencyBandRgb(latencyBand(milliseconds));
    // Dividing by 255.0 avoids integer division: 129 becomes about 0.506 instead of 0.
    return ui::Color::rgb(rgb.red / 255.0, rgb.green / 255.0, rgb.blue / 255.0, 1);
}

// Rounds for display only: 99.6 reads "100ms" but keeps the colour of band 0.
QString latencyText(double milliseconds) { return QString::asprintf("%.0fms", milliseconds); }
