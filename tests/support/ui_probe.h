#pragma once

#include <QList>
#include <QLocalSocket>
#include <QString>

#include <functional>
#include <memory>

// Asks a running app where its texts and views are, through the socket that
// TOLKARO_UI_PROBE names (requests such as "pages", "find <text>",
// "rect <class> in <class>"; one line each way).
class UiProbe {
public:
    // `running` says whether the app still runs: asking stops waiting once it
    // does not. `answerMs` is how long one answer may take.
    UiProbe(QString socketPath, std::function<bool()> running, int answerMs = 10000);

    // The answer, trimmed; empty while the app cannot answer.
    QString ask(const QString& request);

    // The answer's whole numbers ("x y" or "x y width height"); empty when
    // the answer is anything else.
    static QList<int> numbers(const QString& answer);

private:
    QString path_;
    std::function<bool()> running_;
    int answerMs_;
    std::unique_ptr<QLocalSocket> socket_;
};
