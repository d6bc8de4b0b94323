#pragma once

#include "api/language_list_model.h"
#include "api/secret_list_model.h"
#include "history/vt_history_list_model.h"

#include <QString>
#include <optional>
#include <vector>

// The text translation of the recognition-only mode: a recognised text is
// posted to the service's text-translation host as {"text": ...} under
// "/translation_<source>_<target>", and the answer {"text", "translated_text"}
// becomes the row of its sentence.
namespace sentenceTranslation {

// The host: the alternative one when the first server node marked for text
// translation (target 1) asks for it (local not 0), else the first one.
QString hostFor(const std::vector<SecretListModel>& nodes);

// The service's code of a language: "zh-Hans" and "zh-CN" are sent as "zh".
QString serviceCode(const QString& translationKey);

// True for a code that may enter a request path: letters, digits and "-".
bool isSafeCode(const QString& code);

// The address for a text from `source` to `target`; none when either code is
// missing or not a safe code (a language list comes from the server).
std::optional<QString> translationUrl(const std::vector<SecretListModel>& nodes,
                                      const std::optional<LanguageListModel>& source,
                                      const std::optional<LanguageListModel>& target);

// Removes the spaces after every punctuation character ("你好，  世界" →
// "你好，世界"); other spaces stay.
QString removeSpacesAfterPunctuation(const QString& text);

} // namespace sentenceTranslation

// The rows of the recognition-only mode. Every recognised text is numbered
// by its sentence when it is recognised (partials take the sentence being
// spoken, a final text ends it) and by its order of sending; the answer
// updates the row of its own sentence. Answers arrive in any order: one for
// a sentence whose final answer is already shown, or older than the answer
// shown for its sentence, is dropped, so a late partial never overwrites a
// finished row or lands in the next one.
class SentenceRows {
public:
    struct Ticket {
        int sentence = 0;
        quint64 sequence = 0;
        bool isFinal = false;
    };

    // Numbers a recognised text; the sentence moves on after a final one.
    Ticket recognised(bool isFinal);

    // Where an accepted answer went.
    struct Change {
        int row = -1;        // its row in `rows`
        bool inserted = false; // a new row (at `row`), else replaced in place
    };
    // Applies an answer with its ticket to `rows` (kept in sentence order);
    // nothing when the answer is stale.
    std::optional<Change> apply(const Ticket& ticket, VtTranslationHistoryDetailsModel row,
                                std::vector<VtTranslationHistoryDetailsModel>& rows);

    // The sentence being recognised ended with nothing recognised: answers
    // for it asked for until now are stale, and its number goes to the next
    // sentence. Where its row stands in `rows`, if it has one (the caller
    // removes it).
    std::optional<int> withdraw(const std::vector<VtTranslationHistoryDetailsModel>& rows);

    // The sentence being recognised now.
    int currentSentence() const { return sentence_; }
    void reset();

private:
    struct Shown {
        quint64 sequence = 0;
        bool finished = false;
    };
    int sentence_ = 0;
    quint64 sequence_ = 0;
    std::vector<Shown> shown_; // per sentence
};
