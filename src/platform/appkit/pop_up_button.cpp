/*
 * Wraps a QComboBox that fills the view and holds the items and the selection itself, so titles
 * and indexes are always read back from it. Changes made by code run under a signal blocker, and
 * the user's choice reaches the action through activated(). Calls that can alter the natural size,
 * such as adding items or setting the font, also invalidate the intrinsic size.
 */
#include "platform/appkit/pop_up_button.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <cmath>

namespace ui {

PopUpButton::PopUpButton(const Rect& frame, bool pullsDown) : View(frame), pullsDown_(pullsDown) {
    combo_ = new QComboBox(this);
    combo_->setGeometry(rect());
    combo_->setFont(font_.toQt());
    combo_->show();
    // Focus given to this view goes on to the combo box, which handles the keys.
    setFocusProxy(combo_);
    // activated() is the user's choice only; code selecting an item is quiet.
    connect(combo_, &QComboBox::activated, this, [this](int) {
        if (action) action(this);
    });
}

void PopUpButton::addItemWithTitle(const QString& title) {
    insertItemWithTitle(title, combo_->count());
}

void PopUpButton::addItemsWithTitles(const QStringList& titles) {
    for (const QString& title : titles) addItemWithTitle(title);
}

void PopUpButton::insertItemWithTitle(const QString& title, int index) {
    // Titles are unique: an item with the same title is replaced. The
    // selection stays on the item it was on; the first item of an empty
    // menu becomes the selection.
    const QSignalBlocker block(combo_);
    const bool wasEmpty = combo_->count() == 0;
    // Kept by title, not index, because the removal and insertion below shift indexes and Qt may
    // pick another current item by itself.
    const std::optional<QString> selected = titleOfSelectedItem();
    const int existing = combo_->findText(title, Qt::MatchExactly);
    if (existing >= 0) {
        combo_->removeItem(existing);
        // Removing an earlier item moves the target place down by one. With A, B, C, inserting A
        // at 2 removes index 0, lowers the index to 1 and gives B, A, C, so A still lands before
        // C.
        if (existing < index) --index;
    }
    // An index out of range goes to the nearest end instead of being refused.
    combo_->insertItem(std::clamp(index, 0, combo_->count()), title);
    if (selected)
        combo_->setCurrentIndex(combo_->findText(*selected, Qt::MatchExactly));
    else
        combo_->setCurrentIndex(wasEmpty ? 0 : -1);
    invalidateIntrinsicContentSize();
}

void PopUpButton::removeItemAtIndex(int index) {
    if (index < 0 || index >= combo_->count()) return;
    const QSignalBlocker block(combo_);
    combo_->removeItem(index);
    invalidateIntrinsicContentSize();
}

void PopUpButton::removeAllItems() {
    const QSignalBlocker block(combo_);
    combo_->clear();
    invalidateIntrinsicContentSize();
}

int PopUpButton::numberOfItems() const { return combo_->count(); }

QStringList PopUpButton::itemTitles() const {
    QStringList titles;
    for (int i = 0; i < combo_->count(); ++i) titles << combo_->itemText(i);
    return titles;
}

QString PopUpButton::itemTitleAtIndex(int index) const {
    return index >= 0 && index < combo_->count() ? combo_->itemText(index) : QString();
}

int PopUpButton::indexOfItemWithTitle(const QString& title) const { return combo_->findText(title, Qt::MatchExactly); }

int PopUpButton::indexOfSelectedItem() const { return combo_->currentIndex(); }

void PopUpButton::selectItemAtIndex(int index) {
    if (index < -1 || index >= combo_->count()) return;
    const QSignalBlocker block(combo_);
    combo_->setCurrentIndex(index);
}

// An unknown title gives index -1, so the selection is cleared and the result is false.
bool PopUpButton::selectItemWithTitle(const QString& title) {
    const int index = indexOfItemWithTitle(title);
    selectItemAtIndex(index);
    return index >= 0;
}

std::optional<QString> PopUpButton::titleOfSelectedItem() const {
    const int index = combo_->currentIndex();
    if (index < 0) return std::nullopt;
    return combo_->itemText(index);
}

void PopUpButton::setFont(const Font& font) {
    font_ = font;
    combo_->setFont(font.toQt());
    invalidateIntrinsicContentSize();
}

void PopUpButton::setContentTintColor(std::optional<Color> color) {
    tint_ = color;
    QPalette palette = combo_->palette();
    if (color) {
        palette.setColor(QPalette::ButtonText, color->toQt());
        palette.setColor(QPalette::Text, color->toQt());
    }
    combo_->setPalette(palette);
}

bool PopUpButton::isEnabled() const { return combo_->isEnabled(); }
void PopUpButton::setEnabled(bool enabled) { combo_->setEnabled(enabled); }

// The width follows the combo box's own hint; the height is never below 25.
Size PopUpButton::intrinsicContentSize() const {
    const QSize hint = combo_->sizeHint();
    return {double(hint.width()), std::max(25.0, double(hint.height()))};
}

void PopUpButton::resizeSubviewsWithOldSize(Size oldSize) {
    View::resizeSubviewsWithOldSize(oldSize);
    // Set after the base class has laid out the subviews, so the combo box ends up covering the
    // whole view.
    combo_->setGeometry(rect());
}

}  // namespace ui
