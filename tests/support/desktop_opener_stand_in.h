#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

// While it lives, the PATH holds one folder and nothing else: either empty (a
// desktop without xdg-open) or with a stand-in xdg-open that notes each
// address it is given, writes `message` to its error output (with %s for the
// address) and exits with `exitStatus`, as xdg-open does: 0 when a program
// took the address, 3 with "no method available" when none does.
class DesktopOpenerStandIn {
public:
    explicit DesktopOpenerStandIn(std::optional<int> exitStatus, const QByteArray& message = {})
        : path_(qgetenv("PATH")) {
        if (!bin_.isValid()) return;
        if (exitStatus) {
            QFile opener(bin_.filePath(QStringLiteral("xdg-open")));
            if (!opener.open(QIODevice::WriteOnly)) return;
            QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(notes()) + "'\n";
            if (!message.isEmpty())
                script += "printf '" + QByteArray(message).replace("'", "'\\''") + "\\n' \"$1\" >&2\n";
            script += "exit " + QByteArray::number(*exitStatus) + "\n";
            opener.write(script);
            opener.close();
            opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", QFile::encodeName(bin_.path()));
        ready_ = true;
    }
    ~DesktopOpenerStandIn() { qputenv("PATH", path_); }
    DesktopOpenerStandIn(const DesktopOpenerStandIn&) = delete;
    DesktopOpenerStandIn& operator=(const DesktopOpenerStandIn&) = delete;

    bool ready() const { return ready_; }

    // The addresses the stand-in was given, one per start.
    QStringList opened() const {
        QFile file(notes());
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QString notes() const { return bin_.filePath(QStringLiteral("opened")); }

    QByteArray path_;
    QTemporaryDir bin_;
    bool ready_ = false;
};
