/*
 * Turns a server-sent language list into pop-up items and a pop-up selection back into a list
 * entry. A pop-up position is used directly as a list index, so selectedLanguage needs the same
 * list that last filled the pop-up.
 */
#include "interpret/language_choice.h"

#include "platform/appkit/pop_up_button.h"

#include <functional>

std::optional<int> indexOfLanguage(const std::optional<LanguageListModel>& stored, const QString& defaultName,
                                   const std::vector<LanguageListModel>& list) {
    // The scan stops at the first match, so of two equal entries the earlier one wins.
    auto find = [&list](const std::function<bool(const LanguageListModel&)>& match) -> std::optional<int> {
        for (size_t i = 0; i < list.size(); ++i)
            if (match(list[i])) return int(i);
        return std::nullopt;
    };
    if (stored) {
        if (auto byKeys = find([&](const LanguageListModel& m) {
                return m.originalKey == stored->originalKey && m.translationKey == stored->translationKey;
            }))
            return byKeys;
        // Reached when no entry has both stored keys. The default name is not tried here;
        // fillLanguages does that.
        return find([&](const LanguageListModel& m) { return m.name == stored->name; });
    }
    return find([&](const LanguageListModel& m) { return m.name == defaultName; });
}

std::optional<LanguageListModel> selectedLanguage(ui::PopUpButton* popUp, const std::vector<LanguageListModel>& list) {
    const int index = popUp->indexOfSelectedItem();
    // With an empty list each position is out of range and gives none.
    if (index < 0 || index >= int(list.size())) return std::nullopt;
    return list[size_t(index)];
}

std::optional<int> fillLanguages(ui::PopUpButton* popUp, const std::vector<LanguageListModel>& list,
                                 const std::optional<LanguageListModel>& stored, const QString& defaultName) {
    popUp->removeAllItems();
    for (const LanguageListModel& language : list) popUp->addItemWithTitle(language.name);
    std::optional<int> index = indexOfLanguage(stored, defaultName, list);
    // A stored language the server no longer offers: the default, then the first.
    if (!index && stored) index = indexOfLanguage(std::nullopt, defaultName, list);
    // An empty list leaves the pop-up without items and returns none.
    if (!index && !list.empty()) index = 0;
    if (index) popUp->selectItemAtIndex(*index);
    return index;
}
