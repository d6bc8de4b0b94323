#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "platform/appkit/open_panel.h"

namespace ui {

class Window;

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

protected:
    SavePanel() = default;

private:
    std::optional<QString> chosen_;
};

}  // namespace ui
