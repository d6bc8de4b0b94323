/*
 * Runs a file chooser and keeps the paths that pass the panel's own rules. Both asynchronous
 * starts wait for the event loop and then go through runModal, which asks the presenter if one is
 * set and the Qt dialog otherwise. The answer is filtered the same way from either source, and the
 * handler runs after the result is stored, so it can read URLs.
 */
#include "platform/appkit/open_panel.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>

#include "platform/appkit/modal_placement.h"
#include "platform/appkit/qt_translations.h"
#include "platform/appkit/window.h"

namespace ui {

namespace {

OpenPanel::Presenter& presenter() {
    static OpenPanel::Presenter p;
    return p;
}

// Builds a Qt name filter: "png" and "jpg" give "(*.png *.jpg)". No types give an empty filter,
// which restricts nothing.
QString filterFor(const QStringList& types) {
    if (types.isEmpty()) return {};
    QStringList patterns;
    for (const QString& t : types) patterns << QStringLiteral("*.") + t;
    return QStringLiteral("(%1)").arg(patterns.join(QLatin1Char(' ')));
}

// The system dialog's answer, or none when cancelled.
std::optional<QStringList> runDialog(const OpenPanel& panel) {
    // No parent is passed because placeAboveOwner expects a parentless dialog not yet shown; it
    // must therefore run before exec.
    QFileDialog dialog(nullptr, panel.title, panel.directoryURL, filterFor(panel.allowedFileTypes));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (panel.canChooseDirectories && !panel.canChooseFiles)
        dialog.setFileMode(QFileDialog::Directory);
    else
        dialog.setFileMode(panel.allowsMultipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (!panel.prompt.isEmpty()) dialog.setLabelText(QFileDialog::Accept, panel.prompt);
    showFileDetailsInProgramLocale(dialog);
    placeAboveOwner(&dialog, panel.sheetWindow());
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.selectedFiles();
}

}  // namespace

std::shared_ptr<OpenPanel> OpenPanel::openPanel() {
    // The constructor is protected, out of reach of make_shared; the local subclass has a public
    // one.
    struct Made : OpenPanel {};
    return std::make_shared<Made>();
}

std::optional<QString> OpenPanel::URL() const {
    if (chosen_.isEmpty()) return std::nullopt;
    return chosen_.front();
}

void OpenPanel::setPresenter(Presenter p) { presenter() = std::move(p); }

int OpenPanel::runModal() {
    std::optional<QStringList> answer = presenter() ? presenter()(*this) : runDialog(*this);
    // Cleared on cancel too, so an earlier choice doesn't survive a cancelled run.
    chosen_.clear();
    if (!answer) return ModalResponse::cancel;
    // Only what the panel allows: files of the allowed types, one unless several are allowed.
    for (const QString& path : *answer) {
        const QFileInfo info(path);
        // A path without a suffix passes only where directories may be chosen, since folders
        // usually have none. With type "png" and single selection, the answer a.txt, b.PNG, c.png
        // keeps just b.PNG.
        if (!allowedFileTypes.isEmpty() && info.suffix().isEmpty() && !canChooseDirectories) continue;
        if (!allowedFileTypes.isEmpty() && !info.suffix().isEmpty() &&
            !allowedFileTypes.contains(info.suffix(), Qt::CaseInsensitive))
            continue;
        chosen_ << path;
        if (!allowsMultipleSelection) break;
    }
    // An accepted answer whose paths were all filtered out counts as cancel, so ok guarantees that
    // URL has a value.
    return chosen_.isEmpty() ? ModalResponse::cancel : ModalResponse::ok;
}

void OpenPanel::beginWithCompletionHandler(std::function<void(int response)> handler) {
    // Keeps the panel alive until the handler has returned, even if the caller drops it; the panel
    // must be owned by a shared_ptr.
    auto self = shared_from_this();
    QTimer::singleShot(0, [self, handler = std::move(handler)] {
        const int response = self->runModal();
        if (handler) handler(response);
    });
}

void OpenPanel::beginSheetModalForWindow(Window* window, std::function<void(int response)> handler) {
    auto self = shared_from_this();
    // A window destroyed before the timer fires reads as null here, and the panel then runs
    // without a sheet window.
    QTimer::singleShot(0, [self, window = QPointer<Window>(window), handler = std::move(handler)] {
        self->sheetWindow_ = window;
        const int response = self->runModal();
        // Reset before the handler, which may start this panel again.
        self->sheetWindow_ = nullptr;
        if (handler) handler(response);
    });
}

}  // namespace ui
