/*
 * Asks the user for a path to save to, through the installed presenter or else a QFileDialog. Both
 * begin methods defer to runModal() from the event loop, and runModal() stores the path that URL()
 * returns before the handler gets the response.
 */
#include "platform/appkit/save_panel.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>

#include "platform/appkit/modal_placement.h"
#include "platform/appkit/qt_translations.h"
#include "platform/appkit/window.h"

namespace ui {

namespace {

SavePanel::Presenter& presenter() {
    static SavePanel::Presenter p;
    return p;
}

std::optional<QString> runDialog(const SavePanel& panel) {
    const QString start = QDir(panel.directoryURL.isEmpty() ? QDir::homePath() : panel.directoryURL)
                              .filePath(panel.nameFieldStringValue);
    // Types png and jpg become the filter "(*.png *.jpg)". The "(*)" filter is added when other
    // types are allowed or no type is listed.
    QStringList filters;
    if (!panel.allowedFileTypes.isEmpty()) {
        QStringList patterns;
        for (const QString& t : panel.allowedFileTypes) patterns << QStringLiteral("*.") + t;
        filters << QStringLiteral("(%1)").arg(patterns.join(QLatin1Char(' ')));
    }
    if (panel.allowsOtherFileTypes || filters.isEmpty()) filters << QStringLiteral("(*)");
    QFileDialog dialog(nullptr, panel.title, start, filters.join(QStringLiteral(";;")));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!panel.canCreateDirectories) dialog.setOption(QFileDialog::ReadOnly);
    if (!panel.prompt.isEmpty()) dialog.setLabelText(QFileDialog::Accept, panel.prompt);
    showFileDetailsInProgramLocale(dialog);
    placeAboveOwner(&dialog, panel.sheetWindow());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().front();
}

}  // namespace

std::shared_ptr<SavePanel> SavePanel::savePanel() {
    // The constructor is protected, so make_shared needs this derived type. Shared ownership is
    // required, as the begin methods call shared_from_this().
    struct Made : SavePanel {};
    return std::make_shared<Made>();
}

void SavePanel::setPresenter(Presenter p) { presenter() = std::move(p); }

int SavePanel::runModal() {
    std::optional<QString> answer = presenter() ? presenter()(*this) : runDialog(*this);
    // A cancelled run also clears the path of an earlier one.
    chosen_.reset();
    if (!answer || answer->isEmpty()) return ModalResponse::cancel;
    QString path = *answer;
    const QString suffix = QFileInfo(path).suffix();
    const bool allowed = allowedFileTypes.isEmpty() || allowedFileTypes.contains(suffix, Qt::CaseInsensitive);
    // With only pdf allowed, "report" becomes "report.pdf" and "report.txt" becomes
    // "report.txt.pdf". If other types are allowed, "report.txt" stays, but a name without a
    // suffix still gets one.
    if (!allowedFileTypes.isEmpty() && (suffix.isEmpty() || (!allowed && !allowsOtherFileTypes)))
        path += QLatin1Char('.') + allowedFileTypes.front();
    chosen_ = path;
    return ModalResponse::ok;
}

void SavePanel::beginWithCompletionHandler(std::function<void(int response)> handler) {
    auto self = shared_from_this();
    // The captured pointer keeps the panel alive until the handler has run, even if the caller
    // drops its own.
    QTimer::singleShot(0, [self, handler = std::move(handler)] {
        const int response = self->runModal();
        if (handler) handler(response);
    });
}

void SavePanel::beginSheetModalForWindow(Window* window, std::function<void(int response)> handler) {
    auto self = shared_from_this();
    // The window is held weakly: if it is destroyed before the event loop gets here, the panel
    // runs with no sheet window.
    QTimer::singleShot(0, [self, window = QPointer<Window>(window), handler = std::move(handler)] {
        self->sheetWindow_ = window;
        const int response = self->runModal();
        self->sheetWindow_ = nullptr;
        if (handler) handler(response);
    });
}

}  // namespace ui
