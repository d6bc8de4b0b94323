#include "home/new_guide_vc.h"

#include "common/color_from_hex.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/image.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/main_queue.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/window.h"
#include "shell/app_delegate.h"

namespace {

ui::Color hex(const char* text) { return colorFromHexString(QString::fromLatin1(text), 1).value_or(ui::Color::black()); }

ui::View* plainView() { return new ui::View; }

ui::View* layeredView() {
    auto* view = new ui::View;
    view->setWantsLayer(true);
    return view;
}

ui::Button* imageButton(const QString& name) {
    auto* button = new ui::Button;
    button->setBordered(false);
    button->setImagePosition(ui::ImagePosition::imageOnly);
    button->setImageScaling(ui::ImageScaling::proportionallyDown);
    button->setImage(ui::Image::named(name));
    return button;
}

ui::ImageView* picture(const QString& name) {
    auto* view = new ui::ImageView;
    view->setImage(ui::Image::named(name));
    view->setImageScaling(ui::ImageScaling::proportionallyDown);
    return view;
}

ui::TextField* label(const QString& text, const ui::Font& font, const ui::Color& color) {
    auto* field = ui::TextField::labelWithString(text);
    field->setFont(font);
    field->setTextColor(color);
    return field;
}

}  // namespace

NewGuideVC::NewGuideVC()
    : primaryGreen(hex("#10b981")),
      primaryDark(hex("#0f172a")),
      textMain(hex("#334155")),
      textLight(hex("#64748b")),
      bgGray(hex("#f8fafc")),
      white(ui::Color::white()) {}

void NewGuideVC::loadView() {
    auto* root = new ui::View(ui::Rect(0, 0, 1000, 600));
    root->setWantsLayer(true);
    root->layer()->setBackgroundColor(ui::Color::white());
    setView(root);
}

void NewGuideVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    ui::View* root = view();
    containerView_ = layeredView();
    containerView_->layer()->setBackgroundColor(white);
    root->addSubview(containerView_);
    ui::snp(containerView_).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });

    headerView_ = plainView();
    containerView_->addSubview(headerView_);
    ui::snp(headerView_).makeConstraints([](ui::ConstraintMaker& make) {
        make.top().left().right().equalToSuperview();
        make.height().equalTo(60);
    });
    skipButton_ = imageButton(QStringLiteral("guide_top_jump"));
    skipButton_->action = [this](ui::Button*) { skipButtonAction(); };
    headerView_->addSubview(skipButton_);
    ui::snp(skipButton_).makeConstraints([](ui::ConstraintMaker& make) {
        make.top().equalToSuperview().offset(15);
        make.right().equalToSuperview().offset(-24);
        make.width().equalTo(80);
        make.height().equalTo(38);
    });

    sliderContainer_ = layeredView();
    containerView_->addSubview(sliderContainer_);
    ui::View* header = headerView_;
    ui::snp(sliderContainer_).makeConstraints([header](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(header).bottom());
        make.left().equalToSuperview().offset(40);
        make.right().equalToSuperview().offset(-40);
        make.bottom().equalToSuperview().offset(-120);
    });
    sliderView_ = layeredView();
    sliderContainer_->addSubview(sliderView_);
    ui::snp(sliderView_).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    slide1View_ = layeredView();
    slide2View_ = layeredView();
    for (ui::View* slide : {slide1View_, slide2View_}) {
        sliderView_->addSubview(slide);
        ui::snp(slide).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
    }
    slide2View_->setHidden(true);

    footerView_ = layeredView();
    footerView_->layer()->setBackgroundColor(white);
    containerView_->addSubview(footerView_);
    ui::snp(footerView_).makeConstraints([](ui::ConstraintMaker& make) {
        make.bottom().equalToSuperview();
        make.left().equalToSuperview().offset(40);
        make.right().equalToSuperview().offset(-40);
        make.height().equalTo(120);
    });
    paginationView_ = new PaginationView(totalSlides);
    paginationView_->setDelegate(this);
    footerView_->addSubview(paginationView_);
    ui::snp(paginationView_).makeConstraints([](ui::ConstraintMaker& make) {
        make.centerY().equalToSuperview();
        make.left().equalToSuperview().offset(60);
    });
    nextButton_ = imageButton(QStringLiteral("guide_page1_next"));
    nextImageName_ = QStringLiteral("guide_page1_next");
    nextButton_->action = [this](ui::Button*) { nextButtonAction(); };
    footerView_->addSubview(nextButton_);
    ui::snp(nextButton_).makeConstraints([](ui::ConstraintMaker& make) {
        make.right().equalToSuperview().offset(-40);
        make.centerY().equalToSuperview();
        make.width().equalTo(247);
        make.height().equalTo(40);
    });

    buildSlide1();
    buildSlide2();
    updateSlides();
}

void NewGuideVC::buildSlide1() {
    ui::View* column = plainView();
    slide1View_->addSubview(column);
    ui::snp(column).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(20);
        make.top().equalToSuperview().offset(10);
    });
    auto* title = ui::TextField::wrappingLabelWithString(QStringLiteral("全球 1,000,000+ 用户\n的信赖"));
    title->setFont(ui::Font::systemFont(38, ui::FontWeight::heavy));
    title->setTextColor(primaryDark);
    title->setAlignment(ui::TextAlignment::left);
    auto* subtitle = label(QStringLiteral("留学生、跨国贸易精英的全能效率助手"), ui::Font::systemFont(16), textLight);
    ui::View* row = plainView();
    ui::ImageView* desktop = picture(QStringLiteral("guide_desktop"));
    ui::ImageView* phone = picture(QStringLiteral("guide_phone"));
    column->addSubview(title);
    column->addSubview(subtitle);
    column->addSubview(row);
    row->addSubview(desktop);
    row->addSubview(phone);
    ui::snp(title).makeConstraints([](ui::ConstraintMaker& make) { make.top().left().right().equalToSuperview(); });
    ui::snp(subtitle).makeConstraints([title](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(title).bottom()).offset(12);
        make.left().right().equalToSuperview();
    });
    ui::snp(row).makeConstraints([subtitle](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(subtitle).bottom()).offset(30);
        make.left().right().bottom().equalToSuperview();
    });
    ui::snp(desktop).makeConstraints([](ui::ConstraintMaker& make) {
        make.top().left().equalToSuperview();
        make.width().equalTo(270);
        make.height().equalTo(80);
    });
    ui::snp(phone).makeConstraints([desktop](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(desktop).bottom()).offset(15);
        make.left().bottom().equalToSuperview();
        make.width().equalTo(270);
        make.height().equalTo(80);
    });

    ui::View* right = plainView();
    slide1View_->addSubview(right);
    ui::snp(right).makeConstraints([](ui::ConstraintMaker& make) {
        make.right().equalToSuperview().offset(-50);
        make.centerY().equalToSuperview();
        make.width().height().equalTo(400);
    });
    ui::ImageView* info = picture(QStringLiteral("guide_page1_info"));
    right->addSubview(info);
    ui::snp(info).makeConstraints([](ui::ConstraintMaker& make) { make.edges().equalToSuperview(); });
}

void NewGuideVC::buildSlide2() {
    ui::View* heading = plainView();
    slide2View_->addSubview(heading);
    ui::snp(heading).makeConstraints([](ui::ConstraintMaker& make) {
        make.top().equalToSuperview().offset(10);
        make.left().equalToSuperview().offset(60);
        make.right().equalToSuperview().offset(-60);
    });
    auto* title = label(QStringLiteral("10+项极致AI翻译黑科技"), ui::Font::systemFont(32, ui::FontWeight::heavy), primaryDark);
    auto* subtitle = label(QStringLiteral("从实时同传到AI逻辑复盘，全场景覆盖"), ui::Font::systemFont(16), textLight);
    for (ui::TextField* field : {title, subtitle}) {
        field->setLineBreakMode(ui::LineBreakMode::byTruncatingTail);
        field->setMaximumNumberOfLines(1);
        heading->addSubview(field);
    }
    ui::snp(title).makeConstraints([](ui::ConstraintMaker& make) { make.top().left().right().equalToSuperview(); });
    ui::snp(subtitle).makeConstraints([title](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(title).bottom()).offset(12);
        make.left().right().bottom().equalToSuperview();
    });

    ui::View* grid = plainView();
    slide2View_->addSubview(grid);
    ui::snp(grid).makeConstraints([heading](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(heading).bottom()).offset(40);
        make.centerX().equalToSuperview();
        make.width().equalTo(700);
        make.bottom().lessThanOrEqualToSuperview().offset(-20);
    });
    std::vector<ui::ImageView*> pictures;
    for (int i = 0; i < 8; ++i) {
        ui::ImageView* item = picture(QStringLiteral("guid_page2_%1").arg(i + 1));
        grid->addSubview(item);
        ui::View* previous = i % 3 ? pictures[i - 1] : nullptr;
        ui::View* above = i >= 3 ? pictures[i - 3] : nullptr;
        ui::snp(item).makeConstraints([previous, above](ui::ConstraintMaker& make) {
            make.width().equalTo(220);
            make.height().equalTo(80);
            if (previous)
                make.left().equalTo(ui::snp(previous).right()).offset(20);
            else
                make.left().equalToSuperview();
            if (above)
                make.top().equalTo(ui::snp(above).bottom()).offset(20);
            else
                make.top().equalToSuperview();
        });
        pictures.push_back(item);
    }
    // The grid ends below its last row.
    ui::View* last = pictures.back();
    ui::snp(grid).makeConstraints([last](ui::ConstraintMaker& make) { make.bottom().equalTo(ui::snp(last).bottom()).priority(250); });
}

void NewGuideVC::updateSlides() {
    slide1View_->setHidden(currentSlideIndex != 0);
    slide2View_->setHidden(currentSlideIndex != 1);
    paginationView_->setCurrentPage(currentSlideIndex, true);
    nextImageName_ = currentSlideIndex == 1 ? QStringLiteral("guide_page2_next") : QStringLiteral("guide_page1_next");
    nextButton_->setImage(ui::Image::named(nextImageName_));
    QPointer<ui::View> slider = sliderView_;
    QPointer<ui::View> slide2 = slide2View_;
    ui::MainQueue::asyncAfter(this, 0, [slider, slide2] {
        if (slider) slider->layoutSubtreeIfNeeded();
        if (slide2) {
            slide2->layoutSubtreeIfNeeded();
            slide2->displayIfNeeded();
        }
    });
}

void NewGuideVC::nextButtonAction() {
    if (isNavigating) return;
    if (currentSlideIndex < totalSlides - 1) {
        ++currentSlideIndex;
        updateSlides();
        return;
    }
    handOver();
}

void NewGuideVC::skipButtonAction() {
    if (isNavigating) return;
    handOver();
}

void NewGuideVC::handOver() {
    isNavigating = true;
    if (AppDelegate* delegate = AppDelegate::current()) delegate->showLoginOrHome();
}

void NewGuideVC::paginationView(PaginationView*, int didSelectPage) {
    currentSlideIndex = didSelectPage;
    updateSlides();
}

void NewGuideVC::setMovable(bool movable) {
    // Remembered while shown: by the time the page disappears its view may
    // have left the window already.
    if (ui::Window* window = view()->window()) window_ = window;
    if (window_) window_->setMovableByWindowBackground(movable);
}

void NewGuideVC::viewWillAppear() {
    ui::ViewController::viewWillAppear();
    setMovable(false);
    // The guide is 1000 x 600: the window takes that size around its centre.
    if (!window_ || window_->contentViewController() != this) return;
    const ui::Rect frame = window_->frame();
    if (frame.size.width == 1000 && frame.size.height == 600) return;
    window_->setFrame(ui::Rect(frame.origin.x + (frame.size.width - 1000) / 2, frame.origin.y + (frame.size.height - 600) / 2,
                               1000, 600));
}

void NewGuideVC::viewDidAppear() {
    ui::ViewController::viewDidAppear();
    setMovable(false);
}

void NewGuideVC::viewWillDisappear() {
    ui::ViewController::viewWillDisappear();
    setMovable(true);
}
