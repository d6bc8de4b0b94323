#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "platform/appkit/view.h"

class CustomTipView;

// A toast that fills the given view and goes away one second after each show.
// One toast view, moved to wherever it is shown; an earlier show's removal
// takes away a later toast too.
class TipTool : public QObject {
    Q_OBJECT
public:
    static TipTool& shared();
    static void show(ui::View* view, const QString& text);

    CustomTipView* tipView();

private:
    TipTool() = default;
    QPointer<CustomTipView> tipView_;
};
