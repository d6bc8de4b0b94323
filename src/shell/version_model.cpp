#include "shell/version_model.h"

#include "api/json_reading.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

namespace {

// The components of a well-formed version, leading zeros dropped; {"0"} for
// anything else.
QStringList components(const QString& version) {
    static const QRegularExpression wellFormed(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    if (!wellFormed.match(version).hasMatch()) return {QStringLiteral("0")};
    QStringList parts = version.split(QLatin1Char('.'));
    for (QString& part : parts) {
        int start = 0;
        while (start + 1 < part.size() && part[start] == QLatin1Char('0')) ++start;
        part = part.mid(start);
    }
    return parts;
}

// Decimal digit texts without leading zeros compare by length, then by text,
// so that no component can overflow.
int compareComponent(const QString& a, const QString& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

}  // namespace

VersionModel::VersionModel(const nlohmann::json& result)
    : code(jsonMemberInt(result, "code")),
      content(jsonMemberText(result, "content")),
      createTime(jsonMemberText(result, "createTime")),
      enable(jsonMemberBool(result, "enable")),
      isForce(jsonMemberBool(result, "isForce")),
      package(jsonMemberText(result, "package")),
      version(jsonMemberText(result, "version")) {}

int compareVersions(const QString& a, const QString& b) {
    const QStringList left = components(a);
    const QStringList right = components(b);
    const qsizetype count = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < count; ++i) {
        const QString l = i < left.size() ? left[i] : QStringLiteral("0");
        const QString r = i < right.size() ? right[i] : QStringLiteral("0");
        if (const int order = compareComponent(l, r); order != 0) return order;
    }
    return 0;
}

QString installedVersion() {
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral(TOLKARO_VERSION) : version;
}

bool isNewerThanInstalled(const VersionModel& model) {
    return compareVersions(installedVersion(), model.version) < 0;
}
