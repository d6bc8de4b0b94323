/*
 * Reads and writes plain text on the system clipboard through Qt, and counts the changes made
 * through this object. Text copied by another program does not move the count.
 */
#include "platform/appkit/pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace ui {

Pasteboard& Pasteboard::general() {
    static Pasteboard board;
    return board;
}

int Pasteboard::clearContents() {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->clear();
    // Counts even without a clipboard, whereas setString() counts only when it could write.
    return ++changeCount_;
}

bool Pasteboard::setString(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    clipboard->setText(text);
    ++changeCount_;
    return true;
}

std::optional<QString> Pasteboard::string() const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return std::nullopt;
    const QMimeData* data = clipboard->mimeData();
    if (!data || !data->hasText()) return std::nullopt;
    return data->text();
}

}  // namespace ui
