#pragma once

#include "platform/appkit/image_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h"

#include <functional>

// One tab of the settings window's menu: an icon left of a centred title.
class SettingMainCustomView : public ui::View {
    Q_OBJECT
public:
    explicit SettingMainCustomView(const ui::Rect& frame = {});

    ui::ImageView* iconImg() const { return iconImg_; }
    ui::TextField* titleLab() const { return titleLab_; }

    // Presses are printed and go no further: only the tab's recogniser acts.
    void mouseDown(ui::Event& event) override;
    void mouseUp(ui::Event& event) override;

private:
    ui::ImageView* iconImg_;
    ui::TextField* titleLab_;
};

// The settings window's tab menu: "声音设置", "字幕设置" and "字幕导出". A
// click reports the tab's index; the highlight follows only selectIndex,
// which the owner sets.
class SettingMainLeftView : public ui::View {
    Q_OBJECT
public:
    explicit SettingMainLeftView(const ui::Rect& frame = {});

    std::function<void(int)> didSelectItem;

    int selectIndex() const { return selectIndex_; }
    // Restyles the tabs; an index outside 0...2 lights none.
    void setSelectIndex(int index);

    SettingMainCustomView* viceoBtn() const { return viceoBtn_; }
    SettingMainCustomView* subtitleBtn() const { return subtitleBtn_; }
    SettingMainCustomView* historyBtn() const { return historyBtn_; }

    void didTap();
    void didTap1();
    void didTap2();
    // No tab calls it: the server-node page is reached only from code.
    void didTap3();

    void mouseDown(ui::Event& event) override;
    void mouseUp(ui::Event& event) override;

private:
    void report(int index);

    int selectIndex_ = 0;
    SettingMainCustomView* viceoBtn_;
    SettingMainCustomView* subtitleBtn_;
    SettingMainCustomView* historyBtn_;
};
