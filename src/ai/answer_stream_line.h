#pragma once

#include <QByteArrayView>
#include <QString>

// One line of the answer stream, without its line feed: "data: " followed by
// a JSON object whose "data" object carries the next piece in "content"; the
// piece "@@" ends the answer. Anything else is ignored.
struct AnswerStreamLine {
    enum class Kind { ignored, piece, end };
    Kind kind = Kind::ignored;
    QString content;

    static AnswerStreamLine parse(QByteArrayView line);
};
