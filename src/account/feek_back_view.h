#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <vector>

#include "account/account_popup.h"
#include "platform/appkit/collection_view.h"
#include "platform/appkit/image.h"

class CustomButton;
class FNetworkTool;

namespace ui {
class ScrollView;
}

// One cell of the feedback picture strip: the picture (or the add image) and
// a delete badge at its top right.
class FeekImgCell : public ui::CollectionViewItem {
    Q_OBJECT
public:
    ui::ImageView* delImg() const { return delImg_; }
    ui::ImageView* iconImg() const { return iconImg_; }
    void loadView() override;

private:
    ui::ImageView* delImg_ = nullptr;
    ui::ImageView* iconImg_ = nullptr;
};

// A grey rounded box with a borderless text field inset by 10.
class FeekTextFieldView : public ui::View {
    Q_OBJECT
public:
    explicit FeekTextFieldView(const ui::Rect& frame = {});
    ui::View* bgView() const { return bgView_; }
    ui::TextField* textFiled() const { return textFiled_; }

    void mouseDown(ui::Event& event) override;
    void mouseUp(ui::Event& event) override;

private:
    ui::View* bgView_;
    ui::TextField* textFiled_;
};

// The feedback popup: a required text, a required contact (telephone number
// or e-mail address) and at most one picture, uploaded when chosen. Made
// once by its owner; closing keeps what was typed.
class FeekBackView : public AccountPopupView, public ui::CollectionViewDataSource, public ui::CollectionViewDelegate {
    Q_OBJECT
public:
    explicit FeekBackView(const ui::Rect& frame = {});
    ~FeekBackView() override;

    // The picture in the strip and the address the service gave it: both
    // empty or both one entry.
    const std::vector<ui::Image>& imgImgArr() const { return imgImgArr_; }
    const QStringList& imgArr() const { return imgArr_; }

    ui::TextField* titleLab() const { return AccountPopupView::tip1Lab(); }
    ui::TextField* tipLab() const { return tipLab_; }
    FeekTextFieldView* inputText() const { return inputText_; }
    ui::TextField* tip2Lab() const { return tip2Lab_; }
    // "添加图片" (the popup's title is titleLab).
    ui::TextField* tip1Lab() const { return tip1Lab_; }
    FeekTextFieldView* input1Text() const { return input1Text_; }
    CustomButton* sureBtn() const { return sureBtn_; }
    ui::ScrollView* scrollView() const { return scrollView_; }
    ui::CollectionView* collectionView() const { return collectionView_; }

    // The REST client used (the shared one unless a test sets one).
    void setNetworkTool(FNetworkTool* tool) { tool_ = tool; }

    // A cell's picture was clicked: the add cell opens the file chooser.
    void selectImgTap(int tag);
    void chooseImage();
    // Reads the chosen file and uploads it; "图片读取失败" when it is no picture.
    void uploadImageAt(const QString& path);
    // The delete badge: the picture and its address go.
    void deleteTap();
    // Validates and sends the feedback.
    void sureTap();
    bool isSubmitting() const { return submitting_; }

    // ui::CollectionViewDataSource
    int collectionViewNumberOfItemsInSection(ui::CollectionView* view, int section) override;
    ui::CollectionViewItem* collectionViewItemForRepresentedObjectAtIndexPath(ui::CollectionView* view,
                                                                              const ui::IndexPath& path) override;
    // ui::CollectionViewDelegate
    void collectionViewDidSelectItemsAtIndexPaths(ui::CollectionView* view,
                                                  const std::set<ui::IndexPath>& paths) override;
    ui::Size collectionViewLayoutSizeForItemAtIndexPath(ui::CollectionView* view,
                                                        const ui::IndexPath& path) override;

private:
    FNetworkTool& tool();

    std::vector<ui::Image> imgImgArr_;
    QStringList imgArr_;
    ui::TextField* tipLab_;
    FeekTextFieldView* inputText_;
    ui::TextField* tip1Lab_;
    ui::TextField* tip2Lab_;
    CustomButton* sureBtn_;
    ui::ScrollView* scrollView_;
    ui::CollectionView* collectionView_;
    FeekTextFieldView* input1Text_;
    FNetworkTool* tool_ = nullptr;
    bool submitting_ = false;
};
