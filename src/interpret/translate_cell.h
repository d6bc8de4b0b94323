#pragma once

#include "history/vt_history_list_model.h"
#include "platform/appkit/color.h"
#include "platform/appkit/table_cell_view.h"
#include "platform/appkit/text_field.h"

#include <QPointer>
#include <QString>
#include <optional>

// The cells of every subtitle table: one sentence per row, the recognised
// text above its translation. A page asks its table for a view under the
// cell's class name (`reuseIdentifier`), makes one with the plain
// constructor when there is none, and sets the row's sentence with setModel.
// The labels wrap to the cell's width, so a table with automatic row heights
// makes each row as tall as its text.
class TranslateCellBase : public ui::TableCellView {
    Q_OBJECT
public:
    // The sentence the row shows; empty until a page sets it.
    const std::optional<VtTranslationHistoryDetailsModel>& model() const { return model_; }
    // Stores the sentence; what else it does depends on the cell.
    void setModel(const VtTranslationHistoryDetailsModel& model);

    // The source label, and the translation label (none in a one-label cell).
    ui::TextField* sourceLab() const { return sourceLab_; }
    ui::TextField* targetLab() const { return targetLab_; }

    // Presses on a row neither select it nor move the window.
    void mouseDown(ui::Event& event) override;
    void mouseUp(ui::Event& event) override;
    void bgTap();

protected:
    TranslateCellBase(const QString& identifier, std::optional<ui::Color> textColor, bool hasTarget);
    virtual void applyModel(const VtTranslationHistoryDetailsModel& model) = 0;

private:
    std::optional<VtTranslationHistoryDetailsModel> model_;
    ui::TextField* sourceLab_ = nullptr;
    ui::TextField* targetLab_ = nullptr;
};

// The floating subtitle window's row: texts, font size, colours and which
// of the two lines shows come from the floating window's options, read when
// the model is set (a page reloads its rows to show changed options).
class TranslateCell : public TranslateCellBase {
    Q_OBJECT
public:
    static inline const QString reuseIdentifier = QStringLiteral("TranslateCell");
    TranslateCell();

    // What the row shows for these options; the cell applies the shared
    // floating-window options through it.
    struct Style {
        int fontSize = 12;
        int isShowBilingual = 2; // 0 translation only, 1 source only, else both
        QString originalTextColor = QStringLiteral("#DEDEDE");
        QString translationTextColor = QStringLiteral("#DEDEDE");
    };
    static Style currentStyle();
    void applyStyle(const Style& style);

protected:
    void applyModel(const VtTranslationHistoryDetailsModel& model) override;
};

// The headphones translation page's row (dark text); setting the model sets
// the texts only: the page sets the fonts.
class TranslateEjCell : public TranslateCellBase {
    Q_OBJECT
public:
    static inline const QString reuseIdentifier = QStringLiteral("TranslateEjCell");
    TranslateEjCell();

protected:
    void applyModel(const VtTranslationHistoryDetailsModel& model) override;
};

// The speech-recognition page's row: one label, which the page fills and
// styles itself; setting the model only stores it.
class TranslateSbCell : public TranslateCellBase {
    Q_OBJECT
public:
    static inline const QString reuseIdentifier = QStringLiteral("TranslateSbCell");
    TranslateSbCell();

protected:
    void applyModel(const VtTranslationHistoryDetailsModel& model) override;
};

// The session detail's row: dark grey text in the 14-point system font,
// both lines always shown, whatever the floating window's options are.
class HistoryTranslateCell : public TranslateCellBase {
    Q_OBJECT
public:
    static inline const QString reuseIdentifier = QStringLiteral("HistoryTranslateCell");
    HistoryTranslateCell();

protected:
    void applyModel(const VtTranslationHistoryDetailsModel& model) override;
};
