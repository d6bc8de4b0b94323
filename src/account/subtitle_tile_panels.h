#pragma once

#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h"
#include "shell/setting_select_btn_view.h"

#include <QStringList>

#include <vector>

// A title above one row of text tiles on the subtitle settings page. The
// panel holds only the index of its chosen tile; assigning it restyles the
// row, and the size and line panels also write their option at once (the
// display panel writes only on a tap). Options are written through the live
// subtitle options, which store them and tell the floating window.
class SubtitleTilePanel : public ui::View {
    Q_OBJECT
public:
    int selectIndex() const { return selectIndex_; }
    void setSelectIndex(int index);

    ui::TextField* tipLab() const { return tipLab_; }
    const std::vector<SettingSelectBtnView*>& tiles() const { return tiles_; }

    // A tap on the tile at `index` (the tiles' recognisers call it).
    virtual void didTapTile(int index);

    // Presses on the panel's empty area are printed and go no further.
    void mouseDown(ui::Event& event) override;
    void mouseUp(ui::Event& event) override;

protected:
    SubtitleTilePanel(const QString& title, const QStringList& labels, ui::Size tileSize);
    // What an assignment writes beyond the look; nothing by default.
    virtual void writeOption() {}

private:
    int selectIndex_ = 0;
    ui::TextField* tipLab_;
    std::vector<SettingSelectBtnView*> tiles_;
};

// "字幕显示": translation only, original only, both (isShowBilingual).
class SubtitleShowSettingView : public SubtitleTilePanel {
    Q_OBJECT
public:
    explicit SubtitleShowSettingView(const ui::Rect& frame = {});
    SettingSelectBtnView* translatBtn() const { return tiles()[0]; }
    SettingSelectBtnView* oldBtn() const { return tiles()[1]; }
    SettingSelectBtnView* doubleBtn() const { return tiles()[2]; }
    void didTapTile(int index) override;
};

// "字体大小": 12, 16, 20 or 24 points (fontSize).
class SubtitleFontSettingView : public SubtitleTilePanel {
    Q_OBJECT
public:
    explicit SubtitleFontSettingView(const ui::Rect& frame = {});
    SettingSelectBtnView* font1Btn() const { return tiles()[0]; }
    SettingSelectBtnView* font2Btn() const { return tiles()[1]; }
    SettingSelectBtnView* font3Btn() const { return tiles()[2]; }
    SettingSelectBtnView* font4Btn() const { return tiles()[3]; }

    static constexpr int kSizes[4] = {12, 16, 20, 24};
    // The tile of a live text size: (size - 12) / 4, kept within the row, so
    // a size off the table starts on its nearest tile (8 on "12", 30 on "24").
    static int indexForFontSize(int fontSize);

protected:
    // An index outside the table chooses nothing and writes nothing.
    void writeOption() override;
};

// The line count, titled "字幕显示" as well: 1, 2 or 3 (subtitleLines).
class SubtitleLineSettingView : public SubtitleTilePanel {
    Q_OBJECT
public:
    explicit SubtitleLineSettingView(const ui::Rect& frame = {});
    SettingSelectBtnView* lineBtn() const { return tiles()[0]; }
    SettingSelectBtnView* line1Btn() const { return tiles()[1]; }
    SettingSelectBtnView* line2Btn() const { return tiles()[2]; }

protected:
    // Writes index + 1 for any index, also one no tile shows.
    void writeOption() override;
};
