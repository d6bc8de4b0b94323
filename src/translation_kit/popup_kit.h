#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include "platform/appkit/color.h"
#include "platform/appkit/font.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h"

class CustomButton;
class CustomTipView;
namespace ui {
class PopUpButton;
}

// Small building blocks shared by the picture and document popups.
namespace popupkit {

// RGB 15, 227, 189: buttons, borders and the "translating" status.
ui::Color brandGreen();
// #333333: titles.
ui::Color titleGrey();
// RGB 236, 39, 39: the delete button and the "failed" status.
ui::Color alertRed();

// A label: not editable, no border, clear background, unlimited lines.
ui::TextField* label(const QString& text, const ui::Font& font, const ui::Color& color);

// A click recogniser on `view` running `action` while `owner` lives.
void onClick(ui::View* view, QObject* owner, std::function<void()> action);

// Opens the file chooser for one file (of `allowedTypes`, extensions without
// the dot; empty: any file). On OK, while `owner` lives and something was
// chosen, `chosen` gets the chosen paths; a cancel is only logged.
void chooseOneFile(QObject* owner, const QStringList& allowedTypes, std::function<void(const QStringList& paths)> chosen);

// A language menu: black system font 15, centred, square bezel, a layer
// with corner radius 5.
ui::PopUpButton* languageMenu();

// The language row: the swap arrows (26 x 18) centred across the superview
// on `anchor`'s centre line, the source menu 20 left of them and the target
// menu 20 right of them (130 x 34 each, centred on `anchor` too).
void layoutLanguageRow(ui::View* anchor, ui::View* arrows, ui::View* source, ui::View* target);

// Adds `child` to `host` (topmost) and pins its four edges to the host's.
void coverWith(ui::View* host, ui::View* child);

// CustomButton looks: outlined (green border and title) or filled (green
// background, white title); corner radius 15, system font 12, icon hidden.
void styleOutlined(CustomButton* button, const QString& title);
void styleFilled(CustomButton* button, const QString& title);

// A toast: `toast` shows `text` over `host` and is removed `seconds` later
// (times toastDelayFactor()), unless it was shown again meanwhile.
void showToast(CustomTipView* toast, ui::View* host, const QString& text, double seconds);
// 1 in the app; tests shorten the toasts' lives with it.
double& toastDelayFactor();

}  // namespace popupkit
