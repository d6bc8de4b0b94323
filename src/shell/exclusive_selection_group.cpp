#include "shell/exclusive_selection_group.h"

#include "shell/custom_button_view.h"

ExclusiveSelectionGroup::ExclusiveSelectionGroup(std::optional<int> initiallySelectedIndex)
    : initiallySelectedIndex(initiallySelectedIndex) {}

std::shared_ptr<ExclusiveSelectionGroup> ExclusiveSelectionGroup::make(std::optional<int> initiallySelectedIndex) {
    return std::make_shared<ExclusiveSelectionGroup>(initiallySelectedIndex);
}

void ExclusiveSelectionGroup::configure(const std::vector<CustomButtonView*>& cards) {
    views = cards;
    if (initiallySelectedIndex && *initiallySelectedIndex >= 0 && *initiallySelectedIndex < int(views.size())) {
        CustomButtonView* card = views[*initiallySelectedIndex];
        card->isSelected = true;
        card->applySelectionLook();
    }
    std::weak_ptr<ExclusiveSelectionGroup> weak = weak_from_this();
    for (CustomButtonView* card : views) {
        QPointer<CustomButtonView> target(card);
        card->onTapAction = [weak, target] {
            if (auto group = weak.lock(); group && target) group->select(target);
        };
    }
}

void ExclusiveSelectionGroup::removeAllViews() {
    for (CustomButtonView* card : views)
        if (card) card->removeFromSuperview();
    views.clear();
}

void ExclusiveSelectionGroup::select(CustomButtonView* card) {
    for (CustomButtonView* each : views) {
        each->isSelected = false;
        each->applySelectionLook();
    }
    card->isSelected = true;
    card->applySelectionLook();
    if (seletRowTapAction) seletRowTapAction(card->title);
    if (seletIndexTapAction) {
        int index = 0;
        for (int i = 0; i < int(views.size()); ++i)
            if (views[i]->isSelected) {
                index = i;
                break;
            }
        seletIndexTapAction(index);
    }
}
