#include "document/doc_translate_usr_view.h"

#include "translation_kit/popup_kit.h"
#include "platform/appkit/clip_view.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/image.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/main_queue.h"
#include "shell/plain_print.h"

DocTranslateUsrView::DocTranslateUsrView(const ui::Rect& frame)
    : TipPopupView({600, 500, ui::Color::white(), true, false}) {
    if (!frame.isEmpty()) setFrame(frame);
    bgView()->layer()->setCornerRadius(15);
    popupkit::onClick(bgView(), this, [this] { bgTap(); });
    closeImg_ = addCloseIcon();
    ui::snp(closeImg_).remakeConstraints([](ui::ConstraintMaker& make) {
        make.width().height().equalTo(20);
        make.right().equalToSuperview().offset(-10);
        make.top().equalToSuperview().offset(10);
    });
    tip1Lab_ = addTitle(QStringLiteral("使用教程"));
    ui::snp(tip1Lab_).remakeConstraints([](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.top().equalToSuperview().offset(10);
    });
    scrollView_ = new ui::ScrollView(ui::Rect(0, 0, 600, 500));
    scrollView_->setHasVerticalScroller(true);
    scrollView_->setBackgroundColor(ui::Color::clear());
    scrollView_->setDrawsBackground(false);
    bgView()->addSubview(scrollView_);
    ui::View* title = tip1Lab_;
    ui::snp(scrollView_).makeConstraints([title](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.right().bottom().equalToSuperview().offset(-20);
        make.top().equalTo(ui::snp(title).bottom()).offset(20);
    });
    contentView_ = new ui::View(ui::Rect(0, 0, 600, 1000));
    useImg_ = new ui::ImageView(ui::Rect(0, 0, 600, 1000));
    ui::MainQueue::asyncAfter(this, 0.01, [this] { showGuideImage(); });
}

void DocTranslateUsrView::didTap1() { removeFromSuperview(); }

void DocTranslateUsrView::showGuideImage() {
    if (shown_) return;
    shown_ = true;
    useImg_->setImage(ui::Image::named(QStringLiteral("wd_user")));
    contentView_->addSubview(useImg_);
    scrollView_->setDocumentView(contentView_);
    if (scrollView_->documentView()) {
        // The document is not flipped: 550 points above its lower edge is
        // where its upper part starts in a 450-point high area.
        scrollView_->contentView()->scrollToPoint(ui::Point(0, 550));
        scrollView_->reflectScrolledClipView(scrollView_->contentView());
    }
}
