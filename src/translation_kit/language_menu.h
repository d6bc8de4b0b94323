#pragma once

#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

#include "api/language_list_model.h"
#include "api/preference_keys.h"

namespace ui {
class PopUpButton;
}

// Fills a language menu with the entries' names and selects `wantedTitle`.
// Gives the entry to choose, or none when no item has that title or the list
// has fewer than `minEntries` entries (the caller keeps its choice then).
std::optional<LanguageListModel> fillLanguageMenuChoosing(ui::PopUpButton* menu, const std::vector<LanguageListModel>& list,
                                                  const QString& wantedTitle, size_t minEntries);

// The entry `menu` has selected, stored under `key`; none, and nothing
// stored, when the selection is not one of `list`'s entries.
std::optional<LanguageListModel> storeSelectedLanguage(ui::PopUpButton* menu,
                                                       const std::vector<LanguageListModel>& list,
                                                       const DefaultsKeys::LanguageKey& key);
