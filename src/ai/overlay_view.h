#pragma once

#include "platform/appkit/view.h"

// A view that claims every click reaching it, so that nothing under a panel
// laid over the window can be used while the panel shows.
class OverlayView : public ui::View {
    Q_OBJECT
public:
    using ui::View::View;
    ui::View* hitTest(ui::Point pointInSuperview) override;
    void mouseDown(ui::Event& event) override;
};
