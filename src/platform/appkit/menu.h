#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

class QAction;

namespace ui {

class Menu;

// One item of a menu. Its key equivalent works while any window of the
// application is active, whether or not the menu is shown.
class MenuItem : public QObject {
    Q_OBJECT
public:
    using Action = std::function<void(MenuItem*)>;

    MenuItem(const QString& title, Action action = {}, const QString& keyEquivalent = {});
    static MenuItem* separatorItem();

    QString title() const { return title_; }
    void setTitle(const QString& title);
    bool isSeparatorItem() const { return separator_; }
    QString keyEquivalent() const { return keyEquivalent_; }
    void setKeyEquivalent(const QString& key);
    // Modifier flags (see ModifierFlag); Command by default.
    std::uint64_t keyEquivalentModifierMask() const { return modifiers_; }
    void setKeyEquivalentModifierMask(std::uint64_t mask);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    void setAction(Action action) { action_ = std::move(action); }
    // The submenu, owned by the item.
    Menu* submenu() const { return submenu_; }
    void setSubmenu(Menu* menu);
    bool hasSubmenu() const { return submenu_ != nullptr; }
    Menu* menu() const;

    // Runs the action as choosing the item does.
    void perform();
    QAction* qtAction() const { return qtAction_; }

private:
    void updateShortcut();

    QString title_;
    QString keyEquivalent_;
    std::uint64_t modifiers_;
    bool separator_ = false;
    bool enabled_ = true;
    int tag_ = 0;
    Action action_;
    QPointer<Menu> submenu_;
    QAction* qtAction_;
};

// A list of menu items; owns them.
class Menu : public QObject {
    Q_OBJECT
public:
    explicit Menu(const QString& title = {});

    QString title() const { return title_; }
    void setTitle(const QString& title) { title_ = title; }
    std::vector<MenuItem*> items() const { return items_; }
    int numberOfItems() const { return int(items_.size()); }
    MenuItem* itemAt(int index) const;
    MenuItem* itemWithTitle(const QString& title) const;
    void addItem(MenuItem* item);
    void insertItem(MenuItem* item, int index);
    void removeItem(MenuItem* item);
    void removeAllItems();

signals:
    void itemsChanged();

private:
    QString title_;
    std::vector<MenuItem*> items_;
};

}  // namespace ui
