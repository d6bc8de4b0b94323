#pragma once

#include <QStringList>

class QObject;

namespace ui {

// Qt draws some words itself: the file dialog's labels, buttons and
// questions, a text field's context menu, a web page's context menu. The
// program speaks Chinese whatever the system's language, so Qt's own
// catalogues (Debian's qt6-translations-l10n) are loaded for Simplified
// Chinese always, not for the system's locale, and installed on the
// application for as long as `owner` lives (the application itself, in the
// program). Call once the QApplication exists; returns the catalogues that
// could not be loaded (a missing package: Qt's words then stay English,
// which is said once in the log).
QStringList installQtTranslations(QObject* owner);

}  // namespace ui
