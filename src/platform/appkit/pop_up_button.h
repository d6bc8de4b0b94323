#pragma once

#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>

#include "platform/appkit/button.h"
#include "platform/appkit/font.h"
#include "platform/appkit/view.h"

#include <QComboBox>

namespace ui {

// A pop-up menu of titles over a real QComboBox. The selected index is -1
// when nothing is selected. The action runs when the user picks an item, not
// when code selects one.
class PopUpButton : public View {
    Q_OBJECT
public:
    explicit PopUpButton(const Rect& frame = {}, bool pullsDown = false);

    void addItemWithTitle(const QString& title);
    void addItemsWithTitles(const QStringList& titles);
    void insertItemWithTitle(const QString& title, int index);
    void removeItemAtIndex(int index);
    void removeAllItems();
    int numberOfItems() const;
    QStringList itemTitles() const;
    QString itemTitleAtIndex(int index) const;
    int indexOfItemWithTitle(const QString& title) const;

    int indexOfSelectedItem() const;
    // -1 selects nothing; an index out of range is ignored.
    void selectItemAtIndex(int index);
    bool selectItemWithTitle(const QString& title);
    // None when nothing is selected.
    std::optional<QString> titleOfSelectedItem() const;

    bool pullsDown() const { return pullsDown_; }
    void setPullsDown(bool pulls) { pullsDown_ = pulls; }
    Font font() const { return font_; }
    void setFont(const Font& font);
    std::optional<Color> contentTintColor() const { return tint_; }
    void setContentTintColor(std::optional<Color> color);
    // The platform's look settings; the menu keeps the Qt look.
    BezelStyle bezelStyle() const { return bezel_; }
    void setBezelStyle(BezelStyle style) { bezel_ = style; }
    ButtonType buttonType() const { return type_; }
    void setButtonType(ButtonType type) { type_ = type; }
    TextAlignment alignment() const { return alignment_; }
    void setAlignment(TextAlignment alignment) { alignment_ = alignment; }
    bool isEnabled() const;
    void setEnabled(bool enabled);

    std::function<void(PopUpButton*)> action;

    QComboBox* comboBox() const { return combo_; }
    Size intrinsicContentSize() const override;
    void resizeSubviewsWithOldSize(Size oldSize) override;

private:
    QPointer<QComboBox> combo_;
    bool pullsDown_ = false;
    Font font_;
    std::optional<Color> tint_;
    BezelStyle bezel_ = BezelStyle::rounded;
    ButtonType type_ = ButtonType::momentaryPushIn;
    TextAlignment alignment_ = TextAlignment::natural;
};

}  // namespace ui
