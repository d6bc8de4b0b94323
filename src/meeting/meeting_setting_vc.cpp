#include "meeting/meeting_setting_vc.h"

#include "common/color_from_hex.h"
#include "meeting/meeting_vc.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/layer.h"

#include <QPointer>

namespace {
// The widest row of a party panel: a 147-point field, 8 points, a 100-point button.
constexpr double kPanelWidth = 255;
}  // namespace

MeetingSettingVC::MeetingSettingVC() = default;

void MeetingSettingVC::loadView() {
    setView(new ui::View(ui::Rect(0, 0, 650, 520)));
    setPreferredContentSize(ui::Size(650, 520));
}

void MeetingSettingVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    ui::View* root = view();
    root->setWantsLayer(true);
    root->layer()->setBackgroundColor(ui::Color::white());

    QPointer<MeetingSettingVC> weak(this);
    viewModel.onSettingsChanged = [weak](const MeetingSettingsModel& model) {
        if (weak)
            weak->apply(model);
        if (weak && weak->onSettingsChanged)
            weak->onSettingsChanged(model);
    };

    using namespace meetingSettingsLook;
    layoutTitleLab_ = label(QStringLiteral("字幕排列方式"));
    horizontalBtn_ = tile(QStringLiteral("横向排列"), this, [this] { selectHorizontalLayout(); });
    verticalBtn_ = tile(QStringLiteral("竖向排列"), this, [this] { selectVerticalLayout(); });
    bgTitleLab_ = label(QStringLiteral("背景颜色"));
    mineTitleLab_ = label(QStringLiteral("我方设置"), 13, true);
    otherTitleLab_ = label(QStringLiteral("对方设置"), 13, true);
    minePanel_ = new MeetingPartySettingPanel;
    otherPanel_ = new MeetingPartySettingPanel;
    for (ui::View* v : std::initializer_list<ui::View*>{layoutTitleLab_, horizontalBtn_, verticalBtn_, bgTitleLab_,
                                                         mineTitleLab_, otherTitleLab_, minePanel_, otherPanel_})
        root->addSubview(v);

    ui::snp(layoutTitleLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(28);
        make.top().equalToSuperview().offset(8);
    });
    ui::snp(horizontalBtn_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.width().equalTo(118);
        make.height().equalTo(30);
        make.left().equalToSuperview().offset(28);
        make.top().equalTo(ui::snp(layoutTitleLab_).bottom()).offset(6);
    });
    ui::snp(verticalBtn_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.width().equalTo(118);
        make.height().equalTo(30);
        make.left().equalTo(ui::snp(horizontalBtn_).right()).offset(8);
        make.centerY().equalTo(horizontalBtn_);
    });
    ui::snp(bgTitleLab_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(28);
        make.top().equalTo(ui::snp(horizontalBtn_).bottom()).offset(8);
    });
    ui::snp(mineTitleLab_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(28);
        make.top().equalTo(ui::snp(bgTitleLab_).bottom()).offset(52);
    });
    ui::snp(otherTitleLab_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.left().equalTo(ui::snp(view()).centerX()).offset(5);
        make.centerY().equalTo(mineTitleLab_);
    });
    // A panel's swatch rows are 245 wide, but its save buttons end 10 beyond
    // them; a view paints nothing outside itself, so each panel takes 255.
    ui::snp(minePanel_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.width().equalTo(kPanelWidth);
        make.left().equalToSuperview().offset(28);
        make.top().equalTo(ui::snp(mineTitleLab_).bottom()).offset(5);
        make.bottom().equalToSuperview().offset(-8);
    });
    ui::snp(otherPanel_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.width().equalTo(kPanelWidth);
        make.left().equalTo(ui::snp(view()).centerX()).offset(5);
        make.top().equalTo(ui::snp(otherTitleLab_).bottom()).offset(5);
        make.bottom().equalToSuperview().offset(-8);
    });

    ui::View* previous = nullptr;
    for (int i = 0; i < bgColors.size(); ++i) {
        const double alpha = MeetingVC::isDarkBackground(bgColors[i]) ? 0.7 : 1.0;
        const ui::Color color = colorFromHexString(bgColors[i], alpha)
                                    .value_or(colorFromHexString(QStringLiteral("#1D1E1F"), 0.7)
                                                  .value_or(ui::Color::darkGray()));
        auto* swatch = meetingSettingsLook::swatch(
            i, color, this, [this](ui::GestureRecognizer* recognizer) { selectBackgroundColor(recognizer); });
        bgColorViews.push_back(swatch);
        root->addSubview(swatch);
        ui::snp(swatch).makeConstraints([this, previous](ui::ConstraintMaker& make) {
            make.top().equalTo(ui::snp(bgTitleLab_).bottom()).offset(5);
            if (previous)
                make.left().equalTo(ui::snp(previous).right()).offset(12);
            else
                make.left().equalToSuperview().offset(28);
            make.width().equalTo(45);
            make.height().equalTo(40);
        });
        swatch->setColorHeight(30);
        previous = swatch;
    }
    wirePanel(minePanel_, MeetingSide::mine);
    wirePanel(otherPanel_, MeetingSide::other);
    apply(viewModel.loadSettings());
}

void MeetingSettingVC::wirePanel(MeetingPartySettingPanel* panel, MeetingSide side) {
    QPointer<MeetingSettingVC> weak(this);
    auto change = [weak, side](const std::function<void(MeetingPartySettings&)>& edit) {
        if (!weak)
            return;
        MeetingSettingsModel model = weak->viewModel.loadSettings();
        edit(partySettings(model, side));
        weak->viewModel.save(model);
    };
    panel->onSaveSpeaker = [weak, side](const QString& text) {
        if (weak)
            weak->viewModel.updateSpeakerName(text, side);
    };
    panel->onSaveFontSize = [weak, side](const QString& text) {
        if (weak)
            weak->viewModel.updateFontSize(text, side);
    };
    panel->onDisplayModeSelected = [change](MeetingSubtitleDisplayMode mode) {
        change([mode](MeetingPartySettings& party) { party.displayMode = mode; });
    };
    panel->onOriginalColorSelected = [change](const QString& color) {
        change([color](MeetingPartySettings& party) { party.originalTextColor = color; });
    };
    panel->onTranslationColorSelected = [change](const QString& color) {
        change([color](MeetingPartySettings& party) { party.translationTextColor = color; });
    };
}

void MeetingSettingVC::apply(const MeetingSettingsModel& model) {
    horizontalBtn_->setIsSelect(model.layout == MeetingSubtitleLayout::horizontal);
    verticalBtn_->setIsSelect(model.layout == MeetingSubtitleLayout::vertical);
    for (size_t i = 0; i < bgColorViews.size(); ++i) {
        bgColorViews[i]->isSelect = bgColors[static_cast<int>(i)] == model.backgroundColor;
        bgColorViews[i]->iconImg()->setHidden(!bgColorViews[i]->isSelect);
    }
    minePanel_->configure(model.mine);
    otherPanel_->configure(model.other);
}

void MeetingSettingVC::selectHorizontalLayout() {
    MeetingSettingsModel model = viewModel.loadSettings();
    model.layout = MeetingSubtitleLayout::horizontal;
    viewModel.save(model);
}

void MeetingSettingVC::selectVerticalLayout() {
    MeetingSettingsModel model = viewModel.loadSettings();
    model.layout = MeetingSubtitleLayout::vertical;
    viewModel.save(model);
}

void MeetingSettingVC::selectBackgroundColor(ui::GestureRecognizer* recognizer) {
    auto* swatch = recognizer ? qobject_cast<MeetingIndexedColorView*>(recognizer->view()) : nullptr;
    if (!swatch || swatch->colorIndex < 0 || swatch->colorIndex >= bgColors.size())
        return;
    MeetingSettingsModel model = viewModel.loadSettings();
    model.backgroundColor = bgColors[swatch->colorIndex];
    viewModel.save(model);
}
