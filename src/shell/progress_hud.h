#pragma once

#include <QPointer>
#include <QString>
#include <functional>

#include "platform/appkit/color.h"
#include "platform/appkit/font.h"
#include "platform/appkit/view.h"

#include "shell/progress_indicator_layer.h"

// What the HUD shows above its text.
struct ProgressHUDMode {
    enum class Kind { custom, indeterminate, determinate, info, success, error, text };
    Kind kind = Kind::indeterminate;
    QPointer<ui::View> view;  // the view a custom mode shows

    static ProgressHUDMode custom(ui::View* view) { return {Kind::custom, view}; }
    static ProgressHUDMode indeterminate() { return {Kind::indeterminate, {}}; }
    static ProgressHUDMode determinate() { return {Kind::determinate, {}}; }
    static ProgressHUDMode info() { return {Kind::info, {}}; }
    static ProgressHUDMode success() { return {Kind::success, {}}; }
    static ProgressHUDMode error() { return {Kind::error, {}}; }
    static ProgressHUDMode text() { return {Kind::text, {}}; }
};

enum class ProgressHUDPosition { top, center, bottom };

// What is painted behind the box and whether mouse-downs stop at the HUD.
struct ProgressHUDMaskType {
    enum class Kind { custom, none, clear, black };
    Kind kind = Kind::none;
    ui::Color color;

    static ProgressHUDMaskType custom(const ui::Color& color) { return {Kind::custom, color}; }
    static ProgressHUDMaskType none() { return {Kind::none, {}}; }
    static ProgressHUDMaskType clear() { return {Kind::clear, {}}; }
    static ProgressHUDMaskType black() { return {Kind::black, {}}; }
};

struct ProgressHUDStyle {
    enum class Kind { custom, light, dark };
    Kind kind = Kind::dark;
    ui::Color foreground;
    ui::Color backgroud;

    static ProgressHUDStyle custom(const ui::Color& foreground, const ui::Color& backgroud) {
        return {Kind::custom, foreground, backgroud};
    }
    static ProgressHUDStyle light() { return {Kind::light, {}, {}}; }
    static ProgressHUDStyle dark() { return {Kind::dark, {}, {}}; }
};

// The application's heads-up display: a rounded translucent box with a status
// text and, by mode, a spinner, a progress ring or a drawn icon, laid over the
// main window's content view (or a container view). One shared instance.
//
// Toasts (showText, showError) stay min(5, max(2, 0.06 x n + 0.5)) seconds for
// a text of n user-perceived characters. Any hide cancels every pending
// delayed hide, so a second toast shown over a first goes when the first's
// hide comes due.
class ProgressHUD : public ui::View {
    Q_OBJECT
public:
    ProgressHUD();
    ~ProgressHUD() override;

    static ProgressHUD& shared();

    // Toasts and the spinner through the shared HUD.
    static void showText(const QString& text);
    // The toast in `host` (the window the user is looking at, such as a
    // feature window's page) instead of the main window; the main window
    // when `host` is null.
    static void showText(const QString& text, ui::View* host);
    static void showError(const QString& text);
    static void showProgress(const QString& text);
    // How long a toast of this text stays, in seconds.
    static double dismissTimeInterval(const QString& text);
    // Number of user-perceived characters (grapheme clusters).
    static int userPerceivedLength(const QString& text);

    static constexpr double minimumDismissTimeInterval = 2;
    static constexpr double maximumDismissTimeInterval = 5;

    // Notification names, posted with the HUD as object.
    static const QString willAppearNotification;
    static const QString didAppearNotification;
    static const QString willDisappearNotification;
    static const QString didDisappearNotification;
    static const QString didReceiveMouseDownEventNotification;

    void show(const QString& status, const ProgressHUDMode& mode);
    void hide(bool animated);
    // Cancels pending delayed hides, then hides; animated unless `animated` is 0.
    void hideDelayed(std::optional<int> animated);

    // Settings (nothing in the program changes them).
    ProgressHUDStyle style;
    ProgressHUDMaskType maskType;
    ProgressHUDPosition position = ProgressHUDPosition::bottom;
    QPointer<ui::View> containerView;
    ui::Font font = ui::Font::systemFont(18);
    double opacity = 0.9;
    double spinnerSize = 60;
    double margin = 18;
    double padding = 4;
    double cornerRadius = 15;
    bool dismissible = false;

    std::function<void()> completionHandler;
    double progress = 0;

    const ProgressHUDMode& mode() const { return mode_; }
    ui::View* indicator() const { return indicator_; }
    ProgressIndicatorLayer* progressIndicator() const { return progressIndicator_; }
    ui::Size size() const { return size_; }
    bool useAnimation() const { return useAnimation_; }
    QString statusText() const;
    ui::View* statusLabel() const;

    // The view the HUD is shown in now: the container view, or the main
    // window's content view; none without either.
    ui::View* hostView() const;

    ui::Color foregroundColor() const;
    ui::Color backgroundColor() const;

    // Sets the frames of the indicator and the label and the box size.
    void layoutHUD();
    // The box, in the HUD's coordinates, after layoutHUD().
    ui::Rect boxRect() const;

    void draw(ui::GraphicsContext& context, const ui::Rect& dirtyRect) override;
    void mouseDown(ui::Event& event) override;

private:
    void fadeIn(bool animated);
    void finish();
    void updateIndicator(const ProgressHUDMode& mode);
    void setStatus(const QString& status);
    double shift(double height) const;
    void drawIcon(ui::GraphicsContext& context, const ui::Rect& box);
    void applyMaskPassThrough();

    ProgressHUDMode mode_;
    QPointer<ui::View> indicator_;
    bool indicatorIsOurs_ = false;  // the spinner's view, made by the HUD
    QPointer<ProgressIndicatorLayer> progressIndicator_;
    ui::Size size_;
    bool useAnimation_ = true;
    class StatusLabel;
    StatusLabel* statusLabel_;
};
