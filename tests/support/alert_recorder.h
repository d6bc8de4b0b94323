#pragma once

#include <QStringList>

#include "platform/appkit/alert.h"

// Records the alerts shown while it lives, as "message|informative text",
// and answers each with the button at `answer` (0: the first added).
class AlertRecorder {
public:
    explicit AlertRecorder(int answer = 0) {
        ui::Alert::setPresenter([this, answer](const ui::Alert& alert) {
            shown.append(alert.messageText + "|" + alert.informativeText);
            return answer;
        });
    }
    ~AlertRecorder() { ui::Alert::setPresenter(nullptr); }
    AlertRecorder(const AlertRecorder&) = delete;
    AlertRecorder& operator=(const AlertRecorder&) = delete;

    QStringList shown;
};
