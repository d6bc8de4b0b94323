#pragma once

#include "api/secret_list_model.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/pop_up_button.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h" // complete type for the controller's QPointer<View>
#include "platform/appkit/view_controller.h"

#include <vector>

// Page 3 of the translation settings window: which translation server node
// of each kind the client uses. It asks the service for the nodes once, when
// its view loads, lists those of kind 0 and, on a choice, puts the chosen
// node whole in the stored node list ("secretList") in place of the stored
// node of that kind. Keys stay enciphered at rest and are never printed.
class TranslateSettingVC : public ui::ViewController {
    Q_OBJECT
public:
    TranslateSettingVC() = default;

    const std::vector<SecretListModel>& dataArr() const { return dataArr_; }
    // Refills the first pop-up and selects the stored kind-0 node in it.
    void setDataArr(std::vector<SecretListModel> nodes);
    // The list behind the second pop-up; nothing fills it.
    const std::vector<SecretListModel>& data1Arr() const { return data1Arr_; }

    ui::TextField* tip2Lab() const { return tip2Lab_; }
    ui::TextField* tip3Lab() const { return tip3Lab_; }
    ui::ImageView* down1Img() const { return down1Img_; }
    ui::ImageView* down2Img() const { return down2Img_; }
    ui::PopUpButton* deviceBtn() const { return deviceBtn_; }
    ui::PopUpButton* device1Btn() const { return device1Btn_; }

    // The pop-ups' actions: store the picked node.
    void toSelct();
    void toSelct1();

    // A node's title in the pop-up: its name followed by its English name.
    static QString menuTitle(const SecretListModel& node);

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void requestNodes();
    void handleReply(const nlohmann::json& reply);
    // Stores `node` in place of the first stored node of `kind` (the first
    // stored node when none has it; the only one when the list is empty).
    static void storeChoice(const SecretListModel& node, int kind);

    std::vector<SecretListModel> dataArr_;
    std::vector<SecretListModel> data1Arr_;
    ui::TextField* tip2Lab_ = nullptr;
    ui::TextField* tip3Lab_ = nullptr;
    ui::ImageView* down1Img_ = nullptr;
    ui::ImageView* down2Img_ = nullptr;
    ui::PopUpButton* deviceBtn_ = nullptr;
    ui::PopUpButton* device1Btn_ = nullptr;
};
