#pragma once

#include "api/language_list_model.h"

#include <optional>
#include <vector>

namespace ui {
class PopUpButton;
}

// How a live page picks a language from a list the server sent: the entry a
// pop-up selects, and the entry to select when the list arrives.

// The index of a stored language in a list: by both keys, then by the stored
// name; without a stored one, by the default name. None when not found.
std::optional<int> indexOfLanguage(const std::optional<LanguageListModel>& stored, const QString& defaultName,
                                   const std::vector<LanguageListModel>& list);

// The entry of a list at a pop-up's selected position, or none when the
// pop-up selects nothing that is in the list.
std::optional<LanguageListModel> selectedLanguage(ui::PopUpButton* popUp, const std::vector<LanguageListModel>& list);

// Fills a pop-up with the names of a list and selects the stored entry, else
// the entry named `defaultName`, else the first; returns the selected position.
std::optional<int> fillLanguages(ui::PopUpButton* popUp, const std::vector<LanguageListModel>& list,
                                 const std::optional<LanguageListModel>& stored, const QString& defaultName);
