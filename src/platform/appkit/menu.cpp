/*
 * Backs each menu item with a QAction and keeps its text, enabled state and shortcut in step
 * through the setters. Triggering that action leads to perform(), which runs the stored callback.
 * A menu holds its items in order as their QObject parent, and emits itemsChanged once its list
 * has been updated, so listeners read the new contents.
 */
#include "platform/appkit/menu.h"

#include <QAction>
#include <QKeySequence>
#include <algorithm>

#include "platform/appkit/event.h"

namespace ui {

MenuItem::MenuItem(const QString& title, Action action, const QString& keyEquivalent)
    : title_(title), keyEquivalent_(keyEquivalent), modifiers_(ModifierFlag::command), action_(std::move(action)),
      qtAction_(new QAction(title, this)) {
    qtAction_->setShortcutContext(Qt::ApplicationShortcut);
    connect(qtAction_, &QAction::triggered, this, [this] { perform(); });
    updateShortcut();
}

MenuItem* MenuItem::separatorItem() {
    auto* item = new MenuItem(QString());
    item->separator_ = true;
    item->qtAction_->setSeparator(true);
    return item;
}

void MenuItem::setTitle(const QString& title) {
    title_ = title;
    qtAction_->setText(title);
}

void MenuItem::setKeyEquivalent(const QString& key) {
    keyEquivalent_ = key;
    updateShortcut();
}

void MenuItem::setKeyEquivalentModifierMask(std::uint64_t mask) {
    modifiers_ = mask;
    updateShortcut();
}

void MenuItem::setEnabled(bool enabled) {
    enabled_ = enabled;
    qtAction_->setEnabled(enabled);
}

void MenuItem::setSubmenu(Menu* menu) {
    // Setting the same submenu again must not delete it, hence the comparison.
    if (submenu_ && submenu_ != menu) submenu_->deleteLater();
    submenu_ = menu;
    if (menu) menu->setParent(this);
}

// Relies on insertItem having made the menu the item's parent; null when the parent is not a Menu.
Menu* MenuItem::menu() const { return qobject_cast<Menu*>(parent()); }

void MenuItem::perform() {
    // Checked here too, since perform() can be called without going through the QAction.
    if (!enabled_ || separator_) return;
    if (action_) action_(this);
}

void MenuItem::updateShortcut() {
    if (keyEquivalent_.isEmpty()) {
        qtAction_->setShortcut(QKeySequence());
        return;
    }
    // An upper-case key equivalent implies Shift, as on the platform.
    QString key = keyEquivalent_;
    int mods = 0;
    if (key.size() == 1 && key.at(0).isUpper()) mods |= Qt::ShiftModifier;
    // Command maps to Qt's Control modifier and control to Meta, so "s" with the default mask
    // becomes Ctrl+S.
    if (modifiers_ & ModifierFlag::command) mods |= Qt::ControlModifier;
    if (modifiers_ & ModifierFlag::control) mods |= Qt::MetaModifier;
    if (modifiers_ & ModifierFlag::option) mods |= Qt::AltModifier;
    if (modifiers_ & ModifierFlag::shift) mods |= Qt::ShiftModifier;
    const QKeySequence base(key.toUpper());
    if (base.isEmpty()) return;
    // Only the first parsed key is taken and its modifiers come from mods: "S" with the default
    // mask gives Ctrl+Shift+S.
    qtAction_->setShortcut(QKeySequence(QKeyCombination(Qt::KeyboardModifiers(mods), base[0].key())));
}

Menu::Menu(const QString& title) : title_(title) {}

MenuItem* Menu::itemAt(int index) const {
    if (index < 0 || index >= int(items_.size())) return nullptr;
    return items_[size_t(index)];
}

MenuItem* Menu::itemWithTitle(const QString& title) const {
    for (MenuItem* item : items_)
        if (item->title() == title) return item;
    return nullptr;
}

void Menu::addItem(MenuItem* item) { insertItem(item, int(items_.size())); }

void Menu::insertItem(MenuItem* item, int index) {
    // Refusing an item already listed keeps every pointer unique, so removeItem needs to erase
    // just one entry.
    if (!item || std::find(items_.begin(), items_.end(), item) != items_.end()) return;
    item->setParent(this);
    // With three items, index 9 becomes 3 and appends, while -2 becomes 0.
    index = std::clamp(index, 0, int(items_.size()));
    items_.insert(items_.begin() + index, item);
    emit itemsChanged();
}

void Menu::removeItem(MenuItem* item) {
    auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end()) return;
    items_.erase(it);
    // Deferred deletion lets an item be removed from within its own action.
    item->deleteLater();
    emit itemsChanged();
}

void Menu::removeAllItems() {
    for (MenuItem* item : items_) item->deleteLater();
    items_.clear();
    emit itemsChanged();
}

}  // namespace ui
