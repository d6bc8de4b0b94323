#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "platform/appkit/window.h"

namespace ui {

// Raw values of the platform's modal responses.
namespace ModalResponse {
constexpr int cancel = 0;
constexpr int ok = 1;
}  // namespace ModalResponse

// The file chooser. Shown by the system's dialog (QFileDialog), or by the
// presenter a test installs, which answers with the chosen paths or none for
// "cancelled". Completion handlers run later on the main thread, as the
// platform's do.
class OpenPanel : public std::enable_shared_from_this<OpenPanel> {
public:
    // What a presenter answers: the chosen paths, or none when cancelled.
    using Presenter = std::function<std::optional<QStringList>(const OpenPanel& panel)>;

    static std::shared_ptr<OpenPanel> openPanel();

    // File extensions without the dot ("png"); empty: any file.
    QStringList allowedFileTypes;
    bool allowsMultipleSelection = false;
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool canCreateDirectories = false;
    QString directoryURL;
    QString title;
    QString message;
    QString prompt;

    // The chosen paths after OK.
    QStringList URLs() const { return chosen_; }
    std::optional<QString> URL() const;

    int runModal();
    void beginWithCompletionHandler(std::function<void(int response)> handler);
    void beginSheetModalForWindow(Window* window, std::function<void(int response)> handler);

    // Replaces the dialog, for tests; an empty presenter puts the dialog back.
    static void setPresenter(Presenter presenter);

    // The window of the sheet being shown, while it is shown. The dialog
    // opens over it (else over the key window) and above it.
    Window* sheetWindow() const { return sheetWindow_; }

protected:
    OpenPanel() = default;

private:
    QPointer<Window> sheetWindow_;
    QStringList chosen_;
};

}  // namespace ui
