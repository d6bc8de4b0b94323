/*
 * Builds the address a recognised text is sent to and places the answers in sentence order. Each
 * text takes a ticket from `recognised`, and its answer comes back to `apply` with that ticket.
 * `shown_` remembers per sentence the newest sequence accepted and whether it was final, while a
 * row's `index` ties it to its sentence. The rows themselves belong to the caller.
 */
#include "session/sentence_translation.h"

#include "api/service_endpoints.h"

#include <QRegularExpression>
#include <algorithm>

namespace sentenceTranslation {

QString hostFor(const std::vector<SecretListModel>& nodes) {
    const ServiceEndpoints& endpoints = ServiceEndpoints::shared();
    // Only the first node with target 1 counts; a later one with `local` set changes nothing.
    const auto first = std::find_if(nodes.begin(), nodes.end(), [](const SecretListModel& n) { return n.target == 1; });
    if (first != nodes.end() && first->local != 0) return endpoints.translationAltHost;
    return endpoints.translationHost;
}

QString serviceCode(const QString& translationKey) {
    if (translationKey == QLatin1String("zh-Hans") || translationKey == QLatin1String("zh-CN"))
        return QStringLiteral("zh");
    return translationKey;
}

bool isSafeCode(const QString& code) {
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9-]+$"));
    return safe.match(code).hasMatch();
}

std::optional<QString> translationUrl(const std::vector<SecretListModel>& nodes,
                                      const std::optional<LanguageListModel>& source,
                                      const std::optional<LanguageListModel>& target) {
    if (!source || !target) return std::nullopt;
    const QString from = serviceCode(source->translationKey);
    const QString to = serviceCode(target->translationKey);
    // Checked after the mapping, so the test sees the very text put in the path. An empty code
    // fails too, as the pattern needs one character.
    if (!isSafeCode(from) || !isSafeCode(to)) return std::nullopt;
    return QStringLiteral("https://%1/translation_%2_%3").arg(hostFor(nodes), from, to);
}

QString removeSpacesAfterPunctuation(const QString& text) {
    static const QRegularExpression spaces(QStringLiteral("(\\p{P}) +"));
    QString result = text;
    result.replace(spaces, QStringLiteral("\\1"));
    return result;
}

} // namespace sentenceTranslation

SentenceRows::Ticket SentenceRows::recognised(bool isFinal) {
    // Counting up first makes sequences start at 1, above the 0 of an untouched `Shown`. A
    // partial, a final and another partial get sentence/sequence 0/1, 0/2 and 1/3.
    Ticket ticket{sentence_, ++sequence_, isFinal};
    if (isFinal) ++sentence_;
    return ticket;
}

std::optional<SentenceRows::Change> SentenceRows::apply(const Ticket& ticket, VtTranslationHistoryDetailsModel row,
                                                        std::vector<VtTranslationHistoryDetailsModel>& rows) {
    if (ticket.sentence < 0) return std::nullopt;
    if (size_t(ticket.sentence) >= shown_.size()) shown_.resize(size_t(ticket.sentence) + 1);
    Shown& shown = shown_[size_t(ticket.sentence)];
    // With sequence 3 shown, an answer numbered 2 is dropped; after a final one, even a higher
    // number is.
    if (shown.finished || ticket.sequence < shown.sequence) return std::nullopt;
    shown.sequence = ticket.sequence;
    shown.finished = ticket.isFinal;

    row.index = ticket.sentence;
    auto at = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.index == ticket.sentence; });
    if (at != rows.end()) {
        *at = std::move(row);
        return Change{int(at - rows.begin()), false};
    }
    // Keep sentence order when a later sentence's answer came first.
    at = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.index > ticket.sentence; });
    // Taken before the insert, which may invalidate `at`. With rows 0 and 2, sentence 1 goes to
    // position 1; with no later sentence it goes to the end.
    const int position = int(at - rows.begin());
    rows.insert(at, std::move(row));
    return Change{position, true};
}

std::optional<int> SentenceRows::withdraw(const std::vector<VtTranslationHistoryDetailsModel>& rows) {
    if (size_t(sentence_) >= shown_.size()) shown_.resize(size_t(sentence_) + 1);
    // Using up a sequence number outdates the earlier tickets: if the last partial was 4, this
    // stores 5, so answer 4 is dropped and the next text, 6, is accepted. `finished` stays false
    // because the sentence number is used again.
    shown_[size_t(sentence_)] = Shown{++sequence_, false};
    const auto at = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.index == sentence_; });
    if (at == rows.end()) return std::nullopt;
    return int(at - rows.begin());
}

void SentenceRows::reset() {
    sentence_ = 0;
    sequence_ = 0;
    shown_.clear();
}
