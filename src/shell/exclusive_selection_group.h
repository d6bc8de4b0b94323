#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CustomButtonView;

// A radio group over option cards: at most one card is marked at a time, and
// a tap reports the card's title, then its index.
class ExclusiveSelectionGroup : public std::enable_shared_from_this<ExclusiveSelectionGroup> {
public:
    explicit ExclusiveSelectionGroup(std::optional<int> initiallySelectedIndex = std::nullopt);
    virtual ~ExclusiveSelectionGroup() = default;

    // Make groups through this, so that the cards can hold the group weakly.
    static std::shared_ptr<ExclusiveSelectionGroup> make(std::optional<int> initiallySelectedIndex = std::nullopt);

    std::function<void(const QString&)> seletRowTapAction;
    std::function<void(int)> seletIndexTapAction;
    std::vector<CustomButtonView*> views;
    std::optional<int> initiallySelectedIndex;

    // Stores the cards, marks the initial one and wires every card's tap to
    // select(); reports nothing.
    virtual void configure(const std::vector<CustomButtonView*>& cards);
    virtual void removeAllViews();
    // Marks the card and reports its title, then its index.
    virtual void select(CustomButtonView* card);
};
