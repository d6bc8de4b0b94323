#include "account/translate_setting_vc.h"

#include "account/settings_look.h"
#include "store/defaults.h"
#include "api/f_network_tool.h"
#include "api/preference_keys.h"
#include "common/global_helpers.h"
#include "common/secret_mask.h"
#include "platform/appkit/constraint_maker.h"
#include "platform/appkit/image.h"
#include "platform/appkit/layer.h"
#include "shell/plain_print.h"

#include <QPointer>

#include <algorithm>

namespace {

ui::PopUpButton* nodePopUp(std::function<void()> action) {
    auto* popUp = new ui::PopUpButton;
    popUp->setContentTintColor(ui::Color::black());
    popUp->setFont(ui::Font::systemFont(15));
    popUp->setAlignment(ui::TextAlignment::center);
    popUp->setBezelStyle(ui::BezelStyle::regularSquare);
    popUp->setButtonType(ui::ButtonType::momentaryPushIn);
    // Not layer-backed yet, so it keeps the standard corners.
    if (ui::Layer* layer = popUp->layer())
        layer->setCornerRadius(5);
    popUp->action = [action = std::move(action)](ui::PopUpButton*) { action(); };
    return popUp;
}

ui::ImageView* downArrow() {
    auto* arrow = new ui::ImageView;
    arrow->setImage(ui::Image::named(QStringLiteral("down")));
    arrow->setWantsLayer(true);
    arrow->layer()->setBackgroundColor(ui::Color::white());
    return arrow;
}

} // namespace

QString TranslateSettingVC::menuTitle(const SecretListModel& node) { return node.name + node.enName; }

void TranslateSettingVC::loadView() { setView(new ui::View(ui::Rect(0, 0, 600, 500))); }

void TranslateSettingVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    ui::View* root = view();
    root->setWantsLayer(true);
    root->layer()->setBackgroundColor(ui::Color::white());

    const ui::Font headingFont = ui::Font::systemFont(18, ui::FontWeight::black);
    deviceBtn_ = nodePopUp([this] { toSelct(); });
    tip2Lab_ = settingsLook::label(QStringLiteral("超精翻译服务器位置"), headingFont, kColor333333());
    tip3Lab_ = settingsLook::label(QStringLiteral("高精翻译服务器位置"), headingFont, kColor333333());
    device1Btn_ = nodePopUp([this] { toSelct1(); });
    down1Img_ = downArrow();
    down2Img_ = downArrow();
    for (ui::View* v : std::initializer_list<ui::View*>{deviceBtn_, tip2Lab_, tip3Lab_, device1Btn_, down1Img_,
                                                        down2Img_})
        root->addSubview(v);

    ui::snp(tip2Lab_).makeConstraints([](ui::ConstraintMaker& make) {
        make.left().top().equalToSuperview().offset(40);
    });
    ui::snp(deviceBtn_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(40);
        make.top().equalTo(ui::snp(tip2Lab_).bottom()).offset(10);
        make.width().equalTo(220);
        make.height().equalTo(40);
    });
    ui::snp(tip3Lab_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(40);
        make.top().equalTo(ui::snp(deviceBtn_).bottom()).offset(20);
    });
    ui::snp(device1Btn_).makeConstraints([this](ui::ConstraintMaker& make) {
        make.left().equalToSuperview().offset(40);
        make.top().equalTo(ui::snp(tip3Lab_).bottom()).offset(10);
        make.width().equalTo(220);
        make.height().equalTo(40);
    });
    for (auto [arrow, popUp] : {std::pair{down1Img_, deviceBtn_}, std::pair{down2Img_, device1Btn_}}) {
        ui::snp(arrow).makeConstraints([popUp](ui::ConstraintMaker& make) {
            make.width().equalTo(20);
            make.height().equalTo(15);
            make.right().equalTo(ui::snp(popUp).right());
            make.centerY().equalTo(popUp);
        });
    }

    requestNodes();
}

void TranslateSettingVC::requestNodes() {
    QPointer<TranslateSettingVC> self(this);
    FNetworkTool::shared().request(
        QStringLiteral("/api/SecretKey/GetList"), HTTPMethod::get, nlohmann::json(),
        [self](FResponseStatus status, std::optional<nlohmann::json> json, std::optional<QString>) {
            // Failures are already reported to the user by the client.
            if (!self || status != FResponseStatus::success || !json)
                return;
            self->handleReply(*json);
        });
}

void TranslateSettingVC::handleReply(const nlohmann::json& reply) {
    const nlohmann::json* result = nullptr;
    if (reply.is_object()) {
        const auto it = reply.find("result");
        if (it != reply.end() && it->is_array())
            result = &*it;
    }
    std::vector<SecretListModel> kind0;
    if (result) {
        for (const nlohmann::json& element : *result) {
            SecretListModel node = SecretListModel::fromJson(element);
            // The key itself never reaches the output.
            plainPrint({QStringLiteral("target:"), node.target,
                        maskSecrets(QStringLiteral("key=") + node.key)});
            if (node.isHeight == 0)
                kind0.push_back(std::move(node));
        }
    }
    setDataArr(std::move(kind0));
}

void TranslateSettingVC::setDataArr(std::vector<SecretListModel> nodes) {
    dataArr_ = std::move(nodes);
    if (!deviceBtn_)
        return;
    deviceBtn_->removeAllItems();
    for (const SecretListModel& node : dataArr_)
        deviceBtn_->addItemWithTitle(menuTitle(node));

    const auto stored = Defaults::shared().get(DefaultsKeys::secretList());
    const auto current = std::find_if(stored.begin(), stored.end(), [](const auto& n) { return n.isHeight == 0; });
    if (current != stored.end())
        deviceBtn_->selectItemAtIndex(deviceBtn_->indexOfItemWithTitle(menuTitle(*current)));
}

void TranslateSettingVC::storeChoice(const SecretListModel& node, int kind) {
    auto list = Defaults::shared().get(DefaultsKeys::secretList());
    const auto same = std::find_if(list.begin(), list.end(), [kind](const auto& n) { return n.isHeight == kind; });
    if (list.empty())
        list.push_back(node);
    else if (same != list.end())
        *same = node;
    else
        list.front() = node;
    Defaults::shared().set(DefaultsKeys::secretList(), list);
}

void TranslateSettingVC::toSelct() {
    const int index = deviceBtn_->indexOfSelectedItem();
    if (index < 0 || index >= int(dataArr_.size()))
        return;
    storeChoice(dataArr_[size_t(index)], 0);
}

void TranslateSettingVC::toSelct1() {
    const int index = device1Btn_->indexOfSelectedItem();
    if (index < 0 || index >= int(data1Arr_.size()))
        return;
    storeChoice(data1Arr_[size_t(index)], 1);
}
