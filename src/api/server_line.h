#pragma once

#include "common/qstring_json.h"
#include "platform/appkit/color.h"

#include <QString>

#include <optional>
#include <vector>

// One server line (an alternative API host) as the chooser shows it.
struct ServerLine {
    nlohmann::json fields = nlohmann::json::object(); // "type", "name", "host", "sort" of the list file
    QString speed;                                      // "57ms" after a probe, "" before
    std::optional<ui::Color> color;                     // gray on the default line, the band colour after a probe

    // The line's "name" when it is text.
    std::optional<QString> name() const;
    // The line's "host" when it is non-empty text ("name" or "name:port").
    std::optional<QString> host() const;

    bool operator==(const ServerLine&) const = default;
};

// The line present before any list arrives: "自动线路" on the default API host.
ServerLine defaultServerLine();

// The lines of a list reply's "result" array. Elements that are not objects,
// whose "name" is not text, or whose "host" is present but fails the host
// rule of the settings (isValidHost) are skipped with a diagnostic line.
std::vector<ServerLine> serverLinesFromReply(const nlohmann::json& reply);

// The index of the line to select: the stored index when it is inside the
// list, else 0.
int selectedLineIndex(std::optional<int> storedIndex, size_t lineCount);

// "https://" followed by the line's host, or the default API base URL when it
// has none.
QString apiBaseURLForLine(const ServerLine& line);

// The latency bands: 0 below 100 ms, 1 below 300, 2 below 800, 3 for 800 and
// more or a negative value. The band is chosen from the unrounded value.
int latencyBand(double milliseconds);
// The colour of a band as red, green, blue (0...255), alpha 1.
struct LatencyRgb {
    int red;
    int green;
    int blue;
};
LatencyRgb latencyBandRgb(int band);
// The colour of the band of `milliseconds`.
ui::Color latencyColor(double milliseconds);
// The latency text, "%.0fms".
QString latencyText(double milliseconds);
