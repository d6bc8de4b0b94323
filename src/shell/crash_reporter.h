#pragma once

#include <QString>

// Writes a report with a stack trace to a file when the process dies of a
// fatal signal (segmentation fault, abort, bus error, illegal instruction,
// floating-point error), then lets the signal end the process as it would
// have. Nothing is sent anywhere.
class CrashReporter {
public:
    // Installs the handlers once; reports go to `folder` (created now).
    // Returns false when the folder cannot be made.
    static bool start(const QString& folder = defaultFolder());
    // "<user data folder>/crash-reports".
    static QString defaultFolder();
    // Whether start() has installed the handlers.
    static bool isStarted();
};
