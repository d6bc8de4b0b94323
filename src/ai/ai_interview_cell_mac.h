#pragma once

#include "history/vt_history_list_model.h"
#include "platform/appkit/attributed_string.h"
#include "platform/appkit/table_cell_view.h"

#include <optional>

// The accent of the row numbers, #19CFAE.
ui::Color aiInterviewAccentColor();

// The styled texts of the interview rows, also used to measure row heights:
// the number and a colon in the accent colour, then the text.
ui::AttributedString questionText(const VtTranslationHistoryDetailsModel& model);
ui::AttributedString translationText(const VtTranslationHistoryDetailsModel& model);
// The answer of row `index` (from 0), numbered index + 1.
ui::AttributedString answerText(int index, const QString& text, int fontSize);

// A question row of the interview: the numbered question and, below it, its
// translation when there is one.
class AiInterviewCellMac : public ui::TableCellView {
    Q_OBJECT
public:
    static inline const QString identifier = QStringLiteral("AiInterviewCellMac");

    explicit AiInterviewCellMac(const ui::Rect& frame = {});

    ui::TextField* sourceLab() const { return sourceLab_; }
    ui::TextField* resultLab() const { return resultLab_; }

    const std::optional<VtTranslationHistoryDetailsModel>& model() const { return model_; }
    // Redraws the row; none leaves it as it is.
    void setModel(const std::optional<VtTranslationHistoryDetailsModel>& model);

    void setNumberedText(const QString& prefix, const QString& text, int fontSize);

private:
    ui::TextField* sourceLab_;
    ui::TextField* resultLab_;
    std::optional<VtTranslationHistoryDetailsModel> model_;
};

// An answer row of the interview: the numbered answer received so far.
class AiInterviewAiCellMac : public ui::TableCellView {
    Q_OBJECT
public:
    static inline const QString identifier = QStringLiteral("AiInterviewAiCellMac");

    explicit AiInterviewAiCellMac(const ui::Rect& frame = {});

    ui::TextField* sourceLab() const { return sourceLab_; }
    void setNumberedText(const QString& prefix, const QString& text, int fontSize);

    void resizeSubviewsWithOldSize(ui::Size oldSize) override;

private:
    ui::Rect labelFrame() const;

    struct Shown {
        QString prefix;
        QString text;
        int fontSize = 0;
    };
    ui::TextField* sourceLab_;
    std::optional<Shown> shown_;
};
