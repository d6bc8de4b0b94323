#include "account/subtitle_color_panels.h"

#include "account/settings_look.h"
#include "store/defaults.h"
#include "api/translate_setting_model.h"
#include "api/vt_global_option_manager.h"
#include "common/global_helpers.h"
#include "platform/appkit/click_gesture_recognizer.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/image.h"
#include "platform/appkit/layer.h"
#include "shell/plain_print.h"

SubtitleColorPanel::SubtitleColorPanel(const QStringList& colors, double titleToRow)
    : ui::View(ui::Rect()), colors_(colors) {
    tipLab_ = settingsLook::label(QStringLiteral("背景颜色"), ui::Font::systemFont(12), kColor333333());
    addSubview(tipLab_);
    ui::snp(tipLab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(40);
        make.top().equalToSuperview().offset(10);
    });

    SettingSelectColorView* previous = nullptr;
    for (int i = 0; i < colors_.size(); ++i) {
        auto* swatch = new SettingSelectColorView;
        swatch->iconImg()->setImage(ui::Image::named(QStringLiteral("colorgou")));
        swatch->iconImg()->setHidden(i != 0);
        swatch->colorV()->setWantsLayer(true);
        swatch->colorV()->layer()->setCornerRadius(5);
        swatch->colorV()->layer()->setBackgroundColor(settingsLook::hex(colors_[i]));
        swatch->addGestureRecognizer(
            new ui::ClickGestureRecognizer(this, [this, i](ui::GestureRecognizer*) { didTapSwatch(i); }));
        addSubview(swatch);
        ui::snp(swatch).makeConstraints([&](ui::ConstraintMaker& make) {
            make.width().equalTo(45);
            make.height().equalTo(30);
            if (previous) {
                make.left().equalTo(ui::snp(previous).right()).offset(20);
                make.centerY().equalTo(swatches_.front());
            } else {
                make.left().equalToSuperview().offset(40);
                make.top().equalTo(ui::snp(tipLab_).bottom()).offset(titleToRow);
            }
        });
        swatches_.push_back(swatch);
        previous = swatch;
    }
}

void SubtitleColorPanel::setSelectIndex(int index) {
    selectIndex_ = index;
    for (size_t i = 0; i < swatches_.size(); ++i) {
        const bool chosen = int(i) == index;
        swatches_[i]->isSelect = chosen;
        swatches_[i]->iconImg()->setHidden(!chosen);
    }
    writeOption();
}

void SubtitleColorPanel::mouseDown(ui::Event& event) { printSwallowedEvent("mouseDown", event); }

void SubtitleColorPanel::mouseUp(ui::Event& event) { printSwallowedEvent("mouseUp", event); }

// ---- text colour ------------------------------------------------------------

const QStringList& SubtitleTextColorSettingView::textColors() {
    static const QStringList colors{QStringLiteral("#DEDEDE"), QStringLiteral("#77B971"), QStringLiteral("#E9C686"),
                                    QStringLiteral("#6CBAF6"), QStringLiteral("#785FE2")};
    return colors;
}

SubtitleTextColorSettingView::SubtitleTextColorSettingView(const ui::Rect& frame)
    : SubtitleColorPanel(textColors(), 5) {
    setFrame(frame);
}

void SubtitleTextColorSettingView::setType(int type) {
    type_ = type;
    const auto record = Defaults::shared().get(Defaults::translateSettingKey());
    if (!record)
        return;
    const QString stored = type_ == 0 ? record->originalTextColor : record->translationTextColor;
    const int index = int(colors().indexOf(stored));
    setSelectIndex(index < 0 ? 0 : index);
}

void SubtitleTextColorSettingView::writeOption() {
    const int index = selectIndex();
    if (index < 0 || index >= colors().size())
        return;
    auto& options = VtGlobalOptionManager::shared();
    if (type_ == 0)
        options.setOriginalTextColor(colors()[index]);
    else
        options.setTranslationTextColor(colors()[index]);
}

// ---- background -------------------------------------------------------------

SubtitleBgSettingView::SubtitleBgSettingView(const ui::Rect& frame)
    : SubtitleColorPanel({QStringLiteral("#1D1E1F"), QStringLiteral("#E8E8E8")}, 10) {
    setFrame(frame);
}

void SubtitleBgSettingView::writeOption() {
    VtGlobalOptionManager::shared().setBackgroundColor(colors()[selectIndex() == 0 ? 0 : 1]);
}
