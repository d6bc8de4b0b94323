#pragma once

#include <QString>
#include <nlohmann/json.hpp>

// The latest release as the version endpoint reports it.
struct VersionModel {
    int code = 0;
    QString content;     // release notes, the update alert's message
    QString createTime;
    bool enable = false;  // automatic checks may announce it
    bool isForce = false; // the alert cannot be dismissed; copying quits
    QString package;      // download link
    QString version;      // dotted version number

    VersionModel() = default;
    // Reads the reply's "result" object; missing or mistyped members give 0,
    // the empty text or false.
    explicit VersionModel(const nlohmann::json& result);
};

// Orders two version texts component by component ("1.2.10" is newer than
// "1.2.9" and older than "1.3.0"; "1.3" equals "1.3.0"). A text that is not
// digits separated by dots counts as version 0. Result <0, 0 or >0.
int compareVersions(const QString& a, const QString& b);

// The installed version: the application's version string.
QString installedVersion();

// Whether the release is newer than the installed version.
bool isNewerThanInstalled(const VersionModel& model);
