#include "platform/appkit/qt_translations.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QTranslator>

namespace ui {

QStringList installQtTranslations(QObject* owner) {
    // qtbase: widgets and dialogs (the file dialog, text fields' menus, the
    // buttons every dialog shares); qtwebengine: the web views' menus.
    static const char* const catalogues[] = {"qtbase_zh_CN", "qtwebengine_zh_CN"};
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    QStringList missing;
    for (const char* name : catalogues) {
        auto* translator = new QTranslator(owner);
        if (translator->load(QString::fromLatin1(name), folder) && QCoreApplication::installTranslator(translator))
            continue;
        delete translator;
        missing << QString::fromLatin1(name);
    }
    if (!missing.isEmpty())
        qWarning().noquote() << "Qt's own texts stay untranslated: no" << missing.join(QStringLiteral(", ")) << "in"
                             << folder;
    return missing;
}

}  // namespace ui
