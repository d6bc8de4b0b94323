#pragma once

#include "platform/appkit/view_controller.h"

// The main window's first page until the real pages exist: the product name, centred.
class PlaceholderPage : public ui::ViewController {
    Q_OBJECT
protected:
    void loadView() override;
};
