#include "login/guide_vc.h"

#include <QDate>
#include <QCoreApplication>
#include <QFile>

#include "store/defaults.h"
#include "login/login_view_kit.h"
#include "login/web_view_vc.h"
#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/font.h"
#include "platform/appkit/layer.h"
#include "platform/appkit/main_queue.h"
#include "platform/appkit/scroll_view.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/text_view.h"
#include "platform/appkit/window.h"
#include "shell/app_delegate.h"
#include "shell/custom_button.h"

namespace {

CustomButton* pageButton(const QString& title, bool filled) {
    auto* button = new CustomButton;
    button->setWantsLayer(true);
    button->layer()->setCornerRadius(20);
    button->layer()->setBackgroundColor(filled ? loginkit::accentTeal() : ui::Color::clear());
    button->layer()->setBorderWidth(filled ? 0 : 1);
    button->layer()->setBorderColor(ui::Color::grey(0.8));
    button->titleLab()->setStringValue(title);
    button->titleLab()->setFont(ui::Font::systemFont(15));
    button->titleLab()->setTextColor(filled ? ui::Color::white() : ui::Color::black());
    button->iconImg()->setHidden(true);
    return button;
}

QString consentText() {
    QFile file(QStringLiteral(":/consent/consent.txt"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

GuideVC::GuideVC() = default;

GuideVC::~GuideVC() {
    // The policy windows outlive the page only while the user reads them.
    for (ui::Window* window : {xieyiWindow_.data(), xieyi1Window_.data()}) {
        if (!window) continue;
        if (window->isVisible())
            window->setReleasedWhenClosed(true);
        else
            window->deleteLater();
    }
}

QString GuideVC::todayString() { return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")); }

void GuideVC::loadView() {
    auto* root = new ui::View(ui::Rect(0, 0, 1000, 600));
    root->setWantsLayer(true);
    root->layer()->setBackgroundColor(ui::Color::white());
    setView(root);
}

void GuideVC::viewWillAppear() {
    ui::ViewController::viewWillAppear();
    // The page is 1000 x 600: the window takes that size around its centre.
    ui::Window* window = view()->window();
    if (!window || window->contentViewController() != this) return;
    const ui::Rect frame = window->frame();
    if (frame.size.width == 1000 && frame.size.height == 600) return;
    window->setFrame(ui::Rect(frame.origin.x + (frame.size.width - 1000) / 2, frame.origin.y + (frame.size.height - 600) / 2,
                              1000, 600));
}

void GuideVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    Defaults::shared().setValue(QStringLiteral("toDayTime"), todayString());

    ui::View* root = view();
    auto* title = loginkit::label(QStringLiteral("用户协议与隐私政策"), ui::Font::systemFont(22, ui::FontWeight::bold),
                                  ui::Color::black());
    root->addSubview(title);
    ui::snp(title).makeConstraints([](ui::ConstraintMaker& make) {
        make.centerX().equalToSuperview();
        make.top().equalToSuperview().offset(40);
    });

    rightView_ = new ui::ScrollView(ui::Rect(0, 0, 700, 340));
    // The text scrolls itself; the scroll view only frames it.
    rightView_->setHasVerticalScroller(false);
    rightView_->setWantsLayer(true);
    rightView_->layer()->setBorderWidth(1);
    rightView_->layer()->setBorderColor(ui::Color::grey(0.94));
    rightView_->layer()->setCornerRadius(8);
    auto* text = new ui::TextView(ui::Rect(0, 0, 700, 340));
    text->setString(consentText());
    text->setFont(ui::Font::systemFont(15));
    text->setTextColor(ui::Color::grey(0.2));
    text->setEditable(false);
    text->setDrawsBackground(false);
    text->setTextContainerInset(ui::Size(16, 16));
    rightView_->setDocumentView(text);
    text->setAutoresizingMask(ui::AutoresizingMask::width | ui::AutoresizingMask::height);
    root->addSubview(rightView_);
    ui::View* titleView = title;
    ui::snp(rightView_).makeConstraints([titleView](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(titleView).bottom()).offset(25);
        make.left().equalToSuperview().offset(150);
        make.right().equalToSuperview().offset(-150);
        make.bottom().equalToSuperview().offset(-170);
    });

    auto* lead = loginkit::label(QStringLiteral("阅读完整的"), ui::Font::systemFont(14), ui::Color::grey(0.4));
    zhengce_ = loginkit::label(QStringLiteral("《隐私政策》"), ui::Font::systemFont(14), loginkit::accentTeal());
    auto* andLab = loginkit::label(QStringLiteral("和"), ui::Font::systemFont(14), ui::Color::grey(0.4));
    userXieyi_ = loginkit::label(QStringLiteral("《用户协议》"), ui::Font::systemFont(14), loginkit::accentTeal());
    for (ui::View* v : std::initializer_list<ui::View*>{lead, zhengce_, andLab, userXieyi_}) root->addSubview(v);
    ui::View* scroll = rightView_;
    ui::View* policy = zhengce_;
    ui::View* andView = andLab;
    ui::snp(andLab).makeConstraints([scroll](ui::ConstraintMaker& make) {
        make.top().equalTo(ui::snp(scroll).bottom()).offset(20);
        make.centerX().equalToSuperview().offset(-20);
    });
    ui::snp(zhengce_).makeConstraints([andView](ui::ConstraintMaker& make) {
        make.right().equalTo(ui::snp(andView).left());
        make.centerY().equalTo(ui::snp(andView).centerY());
    });
    ui::snp(lead).makeConstraints([policy, andView](ui::ConstraintMaker& make) {
        make.right().equalTo(ui::snp(policy).left());
        make.centerY().equalTo(ui::snp(andView).centerY());
    });
    ui::snp(userXieyi_).makeConstraints([andView](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(andView).right());
        make.centerY().equalTo(ui::snp(andView).centerY());
    });
    loginkit::onClick(zhengce_, [this](ui::View*) { action(); });
    loginkit::onClick(userXieyi_, [this](ui::View*) { action1(); });

    agreeBtn_ = pageButton(QStringLiteral("同意"), true);
    cancelBtn_ = pageButton(QStringLiteral("不同意"), false);
    root->addSubview(agreeBtn_);
    root->addSubview(cancelBtn_);
    ui::snp(agreeBtn_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().equalTo(200);
        make.height().equalTo(40);
        make.centerX().equalToSuperview().offset(110);
        make.bottom().equalToSuperview().offset(-50);
    });
    ui::snp(cancelBtn_).makeConstraints([](ui::ConstraintMaker& make) {
        make.width().equalTo(200);
        make.height().equalTo(40);
        make.centerX().equalToSuperview().offset(-110);
        make.bottom().equalToSuperview().offset(-50);
    });
    loginkit::onClick(agreeBtn_, [this](ui::View*) { sureBtnAction(); });
    loginkit::onClick(cancelBtn_, [this](ui::View*) { cencelBtnAction(); });
}

ui::Window* GuideVC::policyWindow(QPointer<ui::Window>& field, ui::ViewController* (*makePage)()) {
    if (field) return field;
    auto* window = new ui::Window(ui::Rect(0, 0, 500, 800),
                                  ui::StyleMask::titled | ui::StyleMask::closable | ui::StyleMask::miniaturizable);
    window->setAppearanceName(QStringLiteral("NSAppearanceNameAqua"));
    window->setReleasedWhenClosed(false);
    window->setContentViewController(makePage());
    window->setContentSize({500, 800});
    window->center();
    window->makeKeyAndOrderFront();
    field = window;
    return window;
}

ui::Window* GuideVC::xieyiWindow() {
    return policyWindow(xieyiWindow_, []() -> ui::ViewController* { return new WebViewVC; });
}

ui::Window* GuideVC::xieyi1Window() {
    return policyWindow(xieyi1Window_, []() -> ui::ViewController* { return new Web1ViewVC; });
}

void GuideVC::bringBack(ui::Window* window) {
    // A minimised window comes back, and so does one the user closed.
    window->deminiaturize();
    if (!window->isVisible()) window->makeKeyAndOrderFront();
}

void GuideVC::action() { bringBack(xieyiWindow()); }
void GuideVC::action1() { bringBack(xieyi1Window()); }

void GuideVC::sureBtnAction() { leave(0.5); }
void GuideVC::cencelBtnAction() { leave(0.1); }

void GuideVC::leave(double closeDelay) {
    AppDelegate* delegate = AppDelegate::current();
    if (delegate) delegate->showLoginOrHome();
    QPointer<GuideVC> self(this);
    QPointer<ui::Window> mainWindow = delegate ? delegate->window() : nullptr;
    ui::MainQueue::asyncAfter(qApp, closeDelay, [self, mainWindow] {
        // Only a window that still shows this page closes; never the main
        // window, which now holds the login or home page.
        if (!self || !self->isViewLoaded()) return;
        ui::Window* window = self->view()->window();
        if (!window || window == mainWindow || window->contentViewController() != self) return;
        window->close();
    });
}
