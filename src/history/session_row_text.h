#pragma once

#include <optional>
#include <string_view>

#include "history/vt_history_list_model.h"

// A saved session as a list shows it, read from its stored text: every
// member but its sentences ("models", which must be a list but is not
// read), decoded as strictly as the whole session is.
namespace session_row_text {

// From the two ends of the text (the start and the end of one JSON object,
// with a stretch between them not given): the members before the "models"
// list and after it, where every writer of saved sessions puts them. The
// head must end inside that list and the tail start inside a list, and
// what lies between the ends is taken to be the inside of that one list,
// as it is in what a writer makes (the sentences are the only long part).
// None, for fromWholeText to say, when the ends do not show every member a
// row needs, or are not such ends, or a key repeats, "models" among them.
// What lies between the ends is not looked at: a session whose sentences
// are damaged is read as a row all the same.
std::optional<VtHistoryListModel> fromEnds(std::string_view head, std::string_view tail);

// From the whole text; none when it is not a session.
std::optional<VtHistoryListModel> fromWholeText(std::string_view text);

}  // namespace session_row_text
