/*
 * Makes and styles views, lays them out, and runs callbacks that may come after their objects are
 * gone. The layout helpers expect views that are already in a hierarchy, except coverWith, which
 * adds the child itself and also places the toasts. The file chooser and the toast hold their
 * objects through QPointer, so a late callback finds null instead of a dead object.
 */
#include "translation_kit/popup_kit.h"

#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/main_queue.h"
#include "platform/appkit/open_panel.h"
#include "platform/appkit/pop_up_button.h"
#include "shell/plain_print.h"
#include "shell/custom_button.h"
#include "shell/custom_tip_view.h"

#include <QPointer>

namespace popupkit {

// Dividing by 255.0 keeps the fraction: 15 / 255.0 is about 0.059, while 15 / 255 in integers
// would be 0.
ui::Color brandGreen() { return ui::Color::rgb(15 / 255.0, 227 / 255.0, 189 / 255.0); }
ui::Color titleGrey() { return ui::Color::rgb(0x33 / 255.0, 0x33 / 255.0, 0x33 / 255.0); }
ui::Color alertRed() { return ui::Color::rgb(236 / 255.0, 39 / 255.0, 39 / 255.0); }

ui::TextField* label(const QString& text, const ui::Font& font, const ui::Color& color) {
    auto* field = ui::TextField::wrappingLabelWithString(text);
    field->setEditable(false);
    field->setMaximumNumberOfLines(0);
    field->setBordered(false);
    field->setBackgroundColor(ui::Color::clear());
    field->setFont(font);
    field->setTextColor(color);
    return field;
}

void onClick(ui::View* view, QObject* owner, std::function<void()> action) {
    view->addGestureRecognizer(
        new ui::ClickGestureRecognizer(owner, [action = std::move(action)](ui::GestureRecognizer*) { action(); }));
}

void chooseOneFile(QObject* owner, const QStringList& allowedTypes, std::function<void(const QStringList& paths)> chosen) {
    auto panel = ui::OpenPanel::openPanel();
    panel->allowedFileTypes = allowedTypes;
    panel->allowsMultipleSelection = false;
    panel->canChooseDirectories = false;
    panel->canChooseFiles = true;
    // Becomes null when the owner is destroyed while the chooser is still open.
    QPointer<QObject> self(owner);
    panel->beginWithCompletionHandler([self, panel, chosen = std::move(chosen)](int response) {
        if (response != ui::ModalResponse::ok) {
            plainPrint({"点击取消"});
            return;
        }
        for (const QString& path : panel->URLs()) plainPrint({"路径是=", path});
        // Tested only after the logging, so the paths are printed even when the owner is gone and
        // `chosen` is not called.
        if (!self || panel->URLs().isEmpty()) return;
        chosen(panel->URLs());
    });
}

ui::PopUpButton* languageMenu() {
    auto* menu = new ui::PopUpButton;
    menu->setWantsLayer(true);
    menu->layer()->setCornerRadius(5);
    menu->setContentTintColor(ui::Color::black());
    menu->setFont(ui::Font::systemFont(15));
    menu->setAlignment(ui::TextAlignment::center);
    menu->setBezelStyle(ui::BezelStyle::regularSquare);
    menu->setButtonType(ui::ButtonType::momentaryPushIn);
    return menu;
}

// Call it once the views have their superviews. The sizes add up to a row of 130 + 20 + 26 + 20 +
// 130 = 326, so a superview narrower than that lets the menus stick out on both sides.
void layoutLanguageRow(ui::View* anchor, ui::View* arrows, ui::View* source, ui::View* target) {
    ui::snp(arrows).makeConstraints([anchor](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.centerY().equalTo(anchor);
        make.width().equalTo(26);
        make.height().equalTo(18);
    });
    ui::snp(source).makeConstraints([anchor, arrows](ui::ConstraintMaker& make) {
        make.right().equalTo(ui::snp(arrows).left()).offset(-20);
        make.centerY().equalTo(anchor);
        make.width().equalTo(130);
        make.height().equalTo(34);
    });
    ui::snp(target).makeConstraints([anchor, arrows](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(arrows).right()).offset(20);
        make.centerY().equalTo(anchor);
        make.width().equalTo(130);
        make.height().equalTo(34);
    });
}

void coverWith(ui::View* host, ui::View* child) {
    host->addSubview(child);
    // Remaking replaces the constraints of an earlier call, so the same child can be put up again
    // and again, as a toast is, without piling up constraints.
    ui::snp(child).remakeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
}

namespace {
// The part both looks share. It also turns the layer on, which the border and background calls
// made after it rely on.
void styleButton(CustomButton* button, const QString& title) {
    button->setWantsLayer(true);
    button->layer()->setCornerRadius(15);
    button->titleLab()->setStringValue(title);
    button->titleLab()->setFont(ui::Font::systemFont(12));
    button->iconImg()->setHidden(true);
}
}  // namespace

void styleOutlined(CustomButton* button, const QString& title) {
    styleButton(button, title);
    button->layer()->setBorderWidth(1);
    button->layer()->setBorderColor(brandGreen());
    button->titleLab()->setTextColor(brandGreen());
}

void styleFilled(CustomButton* button, const QString& title) {
    styleButton(button, title);
    button->layer()->setBackgroundColor(brandGreen());
    button->titleLab()->setTextColor(ui::Color::white());
}

// Returned by reference so that a caller can assign to it. A change applies to toasts shown
// afterwards, as the delay is worked out when the toast is put up.
double& toastDelayFactor() {
    static double factor = 1.0;
    return factor;
}

void showToast(CustomTipView* toast, ui::View* host, const QString& text, double seconds) {
    if (!toast || !host) return;
    toast->tipLab()->setStringValue(text);
    coverWith(host, toast);
    // Each showing gets its own generation so an earlier removal does not cut
    // a later toast short.
    const int generation = toast->property("toastGeneration").toInt() + 1;
    // Kept as a property on the toast itself, so each toast counts its own showings. An unset
    // property reads as 0, which makes the first showing 1.
    toast->setProperty("toastGeneration", generation);
    QPointer<CustomTipView> guard(toast);
    ui::MainQueue::asyncAfter(toast, seconds * toastDelayFactor(), [guard, generation] {
        // Shown for 2 seconds at time 0 and again at time 1, a toast has generation 2 when the
        // first timer fires at time 2 with its 1, so nothing happens; the second timer removes it
        // at time 3.
        if (guard && guard->property("toastGeneration").toInt() == generation) guard->removeFromSuperview();
    });
}

}  // namespace popupkit
