#pragma once

#include "platform/appkit/view.h"

#include <QPointer>

namespace ui {
class TextField;
}

// "当前线路:" and the name of the chosen server line ("自动线路" while none
// was chosen), kept up to date through VtChannelChangedNotification.
class CurrentChannelView : public ui::View {
    Q_OBJECT
public:
    explicit CurrentChannelView(const ui::Rect& frame = {});

    ui::TextField* channelLabel();
    ui::TextField* valueLabel();

    void handleChannelChanged();

private:
    void setupUI();
    void updateTexts();

    QPointer<ui::TextField> m_channelLabel;
    QPointer<ui::TextField> m_valueLabel;
};
