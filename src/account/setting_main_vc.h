#pragma once

#include "platform/appkit/view.h" // complete type for the controller's QPointer<View>
#include "platform/appkit/view_controller.h"

// The content of the translation settings window. An empty page for now; the
// voice, subtitle, subtitle-style and server-node pages come with it.
class SettingMainVC : public ui::ViewController {
    Q_OBJECT
public:
    SettingMainVC() = default;

    // Makes the floating subtitle options build the settings window with this page.
    static void install();
};
