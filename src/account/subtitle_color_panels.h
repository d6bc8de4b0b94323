#pragma once

#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h"
#include "shell/setting_select_color_view.h"

#include <QStringList>

#include <vector>

// A title above one row of colour swatches on the subtitle settings page.
// Assigning selectIndex moves the check mark and writes the colour through
// the live subtitle options at once.
class SubtitleColorPanel : public ui::View {
    Q_OBJECT
public:
    int selectIndex() const { return selectIndex_; }
    void setSelectIndex(int index);

    ui::TextField* tipLab() const { return tipLab_; }
    const std::vector<SettingSelectColorView*>& swatches() const { return swatches_; }
    const QStringList& colors() const { return colors_; }

    // A tap on the swatch at `index` (the swatches' recognisers call it).
    void didTapSwatch(int index) { setSelectIndex(index); }

    // Presses on the panel's empty area are printed and go no further.
    void mouseDown(ui::Event& event) override;
    void mouseUp(ui::Event& event) override;

protected:
    SubtitleColorPanel(const QStringList& colors, double titleToRow);
    virtual void writeOption() = 0;

private:
    int selectIndex_ = 0;
    QStringList colors_;
    ui::TextField* tipLab_;
    std::vector<SettingSelectColorView*> swatches_;
};

// The colour of the original text (type 0) or of the translation (any other
// type), from five swatches.
class SubtitleTextColorSettingView : public SubtitleColorPanel {
    Q_OBJECT
public:
    explicit SubtitleTextColorSettingView(const ui::Rect& frame = {});

    static const QStringList& textColors();

    int type() const { return type_; }
    // Selects the colour of the user's stored subtitle settings (exact,
    // case-sensitive match; the first swatch when the text is not in the
    // table) and writes it back. Without stored settings nothing happens.
    void setType(int type);

    SettingSelectColorView* colorBtn() const { return swatches()[0]; }
    SettingSelectColorView* color1Btn() const { return swatches()[1]; }
    SettingSelectColorView* color2Btn() const { return swatches()[2]; }
    SettingSelectColorView* color3Btn() const { return swatches()[3]; }
    SettingSelectColorView* color4Btn() const { return swatches()[4]; }

protected:
    // An index outside the table writes nothing.
    void writeOption() override;

private:
    int type_ = 0;
};

// The subtitle window's background: dark "#1D1E1F" or light "#E8E8E8".
class SubtitleBgSettingView : public SubtitleColorPanel {
    Q_OBJECT
public:
    explicit SubtitleBgSettingView(const ui::Rect& frame = {});

    SettingSelectColorView* bgBtn() const { return swatches()[0]; }
    SettingSelectColorView* bg1Btn() const { return swatches()[1]; }

protected:
    // 0 writes the dark colour, any other index the light one.
    void writeOption() override;
};
