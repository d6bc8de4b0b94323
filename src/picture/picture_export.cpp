#include "picture/picture_export.h"

#include "picture/picture_codec.h"
#include "platform/appkit/open_panel.h"
#include "platform/appkit/save_panel.h"
#include "shell/plain_print.h"

#include <QPointer>

void exportPicture(const ui::Image& picture, const QString& proposedName, QObject* context,
                   std::function<void(PictureExport outcome, const QString& path)> done) {
    auto panel = ui::SavePanel::savePanel();
    if (!proposedName.isEmpty()) panel->nameFieldStringValue = plainFileName(proposedName);
    panel->allowsOtherFileTypes = true;
    panel->allowedFileTypes = {QStringLiteral("png")};
    panel->isExtensionHidden = true;
    panel->canCreateDirectories = true;
    QPointer<QObject> guard(context);
    panel->beginWithCompletionHandler([panel, picture, guard, done = std::move(done)](int response) {
        plainPrint({QString::number(response)});
        if (!guard) return;
        const auto url = panel->URL();
        if (response != ui::ModalResponse::ok || !url) {
            done(PictureExport::cancelled, QString());
            return;
        }
        if (!picture.isValid()) {
            done(PictureExport::nothing, *url);
            return;
        }
        done(writePicture(picture, *url) ? PictureExport::saved : PictureExport::failed, *url);
    });
}
