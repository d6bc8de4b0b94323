#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "platform/appkit/open_panel.h"
#include "platform/appkit/window.h"

namespace ui {

// The file saver. Shown by the system's dialog (QFileDialog), or by the
// presenter a test installs, which answers with the chosen path or none for
// "cancelled". A chosen name without an allowed extension gets the first
// allowed one.
class SavePanel : public std::enable_shared_from_this<SavePanel> {
public:
    using Presenter = std::function<std::optional<QString>(const SavePanel& panel)>;

    static std::shared_ptr<SavePanel> savePanel();

    QString nameFieldStringValue;
    QStringList allowedFileTypes;
    bool allowsOtherFileTypes = false;
    bool isExtensionHidden = false;
    bool canCreateDirectories = true;
    QString directoryURL;
    QString title;
    QString message;
    QString prompt;

    std::optional<QString> URL() const { return chosen_; }

    int runModal();
    void beginWithCompletionHandler(std::function<void(int response)> handler);
    void beginSheetModalForWindow(Window* window, std::function<void(int response)> handler);

    static void setPresenter(Presenter presenter);

    // The window of the sheet being shown, while it is shown. The dialog
    // opens over it (else over the key window) and above it.
    Window* sheetWindow() const { return sheetWindow_; }

protected:
    SavePanel() = default;

private:
    QPointer<Window> sheetWindow_;
    std::optional<QString> chosen_;
};

}  // namespace ui
