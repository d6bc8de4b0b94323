#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "platform/appkit/image.h"
#include "platform/appkit/window.h"

namespace ui {

enum class AlertStyle { warning = 0, informational = 1, critical = 2 };

// Raw values of the answers of an alert: the first button added is 1000.
namespace AlertResponse {
constexpr int firstButtonReturn = 1000;
constexpr int secondButtonReturn = 1001;
constexpr int thirdButtonReturn = 1002;
}  // namespace AlertResponse

// A modal alert with a message, an informative text, an icon and buttons.
// Shown by a QMessageBox, or by the presenter a test installs, which answers
// with the index of the button pressed. The box opens over the window it is
// for (the sheet's window, else the key window) and above it, also when that
// window is kept above others. Both texts are plain text: markup in
// them is shown as written and no address in them can be clicked. Escape
// presses the button titled "取消" (or "Cancel"), or the only button.
class Alert : public std::enable_shared_from_this<Alert> {
public:
    using Presenter = std::function<int(const Alert& alert)>;

    static std::shared_ptr<Alert> alert();

    QString messageText;
    QString informativeText;
    AlertStyle alertStyle = AlertStyle::warning;
    std::optional<Image> icon;

    // Returns the button's index; an alert without buttons shows "OK".
    int addButtonWithTitle(const QString& title);
    QStringList buttonTitles() const { return buttons_; }

    // The response of the button pressed (1000 for the first).
    int runModal();
    void beginSheetModalForWindow(Window* window, std::function<void(int response)> handler);
    // Shows the alert without holding anything back: it returns at once, the
    // box opens beside the window in front, clear of it as show(window)
    // places it, and stays above whichever window of the program is in
    // front (one opened after it too) until the user closes it, and every
    // window (a running session's controls too) keeps taking clicks and
    // keys meanwhile. For news that asks nothing of the user.
    void show();
    // The same over `window` (the window the news is about) rather than the
    // window in front: it stays above it, kept above others with it, until
    // the user closes it. It never covers that window: it opens beside it
    // (below, above, right or left, whichever fits on the screen first),
    // and steps aside again when the window moves or grows onto it, so that
    // every control of the window (a running session's 结束) stays
    // clickable while the news is up. Over the window in front, as show()
    // does, when `window` is gone by the time it opens.
    void show(Window* window);
    // The window show(window) was given, while it is there.
    Window* shownOver() const { return shownOver_; }
    // New texts for the alert: the box show() opened keeps its place on
    // screen and its stacking and shows them at once (a running account
    // that grows); the next box opened shows them too.
    void setTexts(const QString& message, const QString& informative);
    // Runs once the user has closed the box show() opened (its button,
    // Escape, the window's close), or at once once a presenter a test
    // installed has answered; never when close() takes the box away.
    void setOnRead(std::function<void()> onRead) { onRead_ = std::move(onRead); }
    // Takes away the box show() opened (or is about to open), when the news
    // it holds no longer holds; nothing once the user closed it.
    void close();
    // Whether the box show() opened is on screen.
    bool isShown() const;
    // The boxes show() opened step aside from where `view` stands on the
    // screen, so that news asking nothing does not take the click that
    // view asks for (a captcha); they stay above their windows.
    static void keepShownClearOf(const QWidget* view);

    static void setPresenter(Presenter presenter);

    // The window of the sheet being shown, while it is shown.
    Window* sheetWindow() const { return sheetWindow_; }

protected:
    Alert() = default;

private:
    QStringList buttons_;
    void open();

    QPointer<Window> sheetWindow_;
    QPointer<Window> shownOver_;
    bool pinned_ = false;
    QPointer<QWidget> shownBox_;
    bool closed_ = false;
    std::function<void()> onRead_;
};

}  // namespace ui
