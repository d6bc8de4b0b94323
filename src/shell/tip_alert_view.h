#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "platform/appkit/view.h"

class HomeTipNoView;
class CustomSuccessTipView;

// The one-button alert and the success popup, each made once and moved from
// page to page. An alert covers the given view's superview (or the view
// itself when it has none) until its button or its own close paths remove it.
class TipAlertView : public QObject {
    Q_OBJECT
public:
    static TipAlertView& shared();

    static void show(ui::View* view, const QString& message, const QString& buttonTitle);
    static void showSuccess(ui::View* view, const QString& message, const QString& buttonTitle);

    HomeTipNoView* tipView();
    CustomSuccessTipView* suceessView();

    void sureTip();
    void sureTip1();

private:
    TipAlertView() = default;
    QPointer<HomeTipNoView> tipView_;
    QPointer<CustomSuccessTipView> suceessView_;
};
