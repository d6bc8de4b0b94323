#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/appkit/color.h"
#include "platform/appkit/image.h"

class BaseViewController;
class QTimer;

namespace ui {
class Button;
class ImageView;
class View;
class ViewController;
}  // namespace ui

// What every sign-in page shares: the page switch of the main window, the
// road home after a successful sign-in, the checks of typed input and the
// seams to pieces that other parts of the program provide.
namespace signin {

// The main window's style mask on the login and home pages.
constexpr unsigned kFullStyleMask = 15;

// Sets the main window's style mask now and, `delay` seconds later on the
// main queue, its background (when given) and a new page as its content.
// Nothing happens without a main window.
void switchPage(unsigned styleMask, double delay, std::optional<ui::Color> background,
                std::function<ui::ViewController*()> makePage);
// A new password login page, after 0.01 s.
void backToLogin();
// The home page (through the application's page factory), after 0.01 s.
void goHome(const ui::Color& background);

// The road after a successful sign-in reply: stores the reply's result.token,
// fetches and stores the profile through the page, then goes home whatever
// that reported. `stored` runs after the token is stored.
void finishSignIn(BaseViewController* page, const std::optional<nlohmann::json>& reply, const ui::Color& background,
                  const std::function<void()>& stored = {});

// The sign-in pages are 800 x 550: as the main window's content they size
// the window to it (as a window takes the size its content view's
// constraints ask for).
void fitWindowToPage(ui::ViewController* page);
// Puts `content` on the page's view, filling it, and asks for the page's
// 800 x 550 below the window's own size: a window the user resizes wins.
void fillPage(ui::ViewController* page, ui::View* content);

// Typed input, checked after the empty checks. The server judges what an
// account, a number or a code looks like (letter case, spaces, length of a
// code); the form refuses only what no request should carry: more than
// kLongestField characters, or control characters.
constexpr int kLongestField = 128;
bool isSendable(const QString& text);

// Loads a picture from an address into an image view (the shared image
// download cache once the program wires it; until then nothing is loaded).
using ImageLoader = std::function<void(ui::ImageView*, const QUrl&, std::optional<ui::Image> placeholder)>;
void setImageLoader(ImageLoader loader);
void loadImage(ui::ImageView* view, const QString& address, std::optional<ui::Image> placeholder);


}  // namespace signin

// The 1-second countdown of a code button, owned by its page: fired at once,
// it counts 59s … 2s and then reads "发送" again; the counter starts at 60.
// It stops when stopped or when its owner goes.
class CodeCountdown : public QObject {
    Q_OBJECT
public:
    explicit CodeCountdown(QObject* owner);

    // Told at each tick: the button's title and whether it takes clicks.
    std::function<void(const QString& title, bool enabled)> update;
    // Sets `update` to show each tick on the button `button` finds; a tick
    // with no button is not shown.
    void showOn(std::function<ui::Button*()> button);

    int timer = 60;
    bool isRunning() const;
    // Starts unless running; the first tick comes at once.
    void start();
    void tick();
    void stop();

private:
    QTimer* timeTimer_ = nullptr;
};

class LoginLeftView;
struct ContactServiceModel;

namespace signin {
// With at least three contact entries: the e-mail and messaging lines show
// the first two values, "点击查看" opens the page's contact popup, and the
// popup's picture loads from the third value.
void applyContactList(BaseViewController* page, LoginLeftView* left, const std::vector<ContactServiceModel>& list,
                      std::optional<ui::Image> placeholder);
// The GET "/api/LinkUs" of a sign-in page, applied to its left panel.
void fetchContactList(BaseViewController* page, LoginLeftView* left, std::optional<ui::Image> placeholder);
}  // namespace signin

class CaptchaView;
class CaptchaViewDelegate;

namespace signin {
// The captcha a page asks for before a request: 330 x 240, a little right of
// and above the page's centre, telling `delegate` what it hears.
CaptchaView* showCaptcha(ui::View* page, CaptchaViewDelegate* delegate);
// Takes the captcha in `slot` off its page, deaf to it from now on, and
// empties the slot; nothing when the slot is empty.
void dropCaptcha(QPointer<CaptchaView>& slot);
// The validate text of a captcha's success message, or nothing for any other
// message. Both the message and its data are logged with secrets masked.
std::optional<QString> captchaValidate(const nlohmann::json& message);
}  // namespace signin
