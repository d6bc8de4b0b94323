#pragma once

#include <functional>

#include "platform/appkit/image_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h"

// One entry of the home menu: a 15-point icon and a title.
class HomeLeftCustomView : public ui::View {
    Q_OBJECT
public:
    explicit HomeLeftCustomView(const ui::Rect& frame = {});

    ui::ImageView* iconImg() const { return iconImg_; }
    ui::TextField* titleLab() const { return titleLab_; }

    void mouseDown(ui::Event& event) override;
    void mouseUp(ui::Event& event) override;
    void bgTap();

private:
    ui::ImageView* iconImg_;
    ui::TextField* titleLab_;
};

// The menu column at the left of the home window. A click only reports the
// entry's index (0 tools, 1 account, 3 settings, 5 update check, 7 sign-out);
// the owner decides what to show, then sets selectIndex and calls
// refreshSelection() to move the highlight.
class HomeLeftView : public ui::View {
    Q_OBJECT
public:
    explicit HomeLeftView(const ui::Rect& frame = {});

    std::function<void(int)> didSelectItem;
    int selectIndex = 0;

    HomeLeftCustomView* toolBtn() const { return toolBtn_; }
    HomeLeftCustomView* myBtn() const { return myBtn_; }
    // Built on first use and never shown.
    HomeLeftCustomView* historyBtn();
    HomeLeftCustomView* settingBtn() const { return settingBtn_; }
    HomeLeftCustomView* versionBtn() const { return versionBtn_; }
    HomeLeftCustomView* loingouBtn() const { return loingouBtn_; }

    // Highlights the entry of selectIndex and draws the others plain.
    void refreshSelection();

    void didTap() { report(0); }
    void didTap1() { report(1); }
    void didTap2() { report(2); }
    void didTap3() { report(3); }
    void didTap5() { report(5); }
    void didTap7() { report(7); }
    void didTap8() { report(8); }

    void mouseDown(ui::Event& event) override;
    void mouseUp(ui::Event& event) override;
    void bgTap();

private:
    HomeLeftCustomView* makeEntry(const QString& title, const QString& icon, bool selected, void (HomeLeftView::*action)());
    void report(int index);

    HomeLeftCustomView* toolBtn_;
    HomeLeftCustomView* myBtn_;
    HomeLeftCustomView* historyBtn_ = nullptr;
    HomeLeftCustomView* settingBtn_;
    HomeLeftCustomView* versionBtn_;
    HomeLeftCustomView* loingouBtn_;
};
