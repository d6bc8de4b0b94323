/*
 * Ties menu rows to list entries by position: one function fills the menu and selects a row, the
 * other reads the selection back and saves it. A row stands for the right entry only while the
 * menu was filled from that same list, in the same order.
 */
#include "translation_kit/language_menu.h"

#include "store/defaults.h"
#include "platform/appkit/pop_up_button.h"

std::optional<LanguageListModel> fillLanguageMenuChoosing(ui::PopUpButton* menu, const std::vector<LanguageListModel>& list,
                                                  const QString& wantedTitle, size_t minEntries) {
    menu->removeAllItems();
    for (const LanguageListModel& entry : list) menu->addItemWithTitle(entry.name);
    const int index = menu->indexOfItemWithTitle(wantedTitle);
    if (index < 0) return std::nullopt;
    menu->selectItemAtIndex(index);
    const int selected = menu->indexOfSelectedItem();
    // With one entry and minEntries 2, a matching title stays selected in the menu, yet no entry
    // is returned.
    if (list.size() < minEntries || selected < 0 || selected >= int(list.size())) return std::nullopt;
    return list[size_t(selected)];
}

std::optional<LanguageListModel> storeSelectedLanguage(ui::PopUpButton* menu,
                                                       const std::vector<LanguageListModel>& list,
                                                       const DefaultsKeys::LanguageKey& key) {
    const int index = menu->indexOfSelectedItem();
    // Checked before the cast, since -1 as a size_t would be a huge index.
    if (index < 0 || index >= int(list.size())) return std::nullopt;
    std::optional<LanguageListModel> chosen = list[size_t(index)];
    Defaults::shared().set(key, chosen);
    return chosen;
}
