#pragma once

#include "platform/appkit/button.h"
#include "platform/appkit/view.h"

#include <QStringList>

#include <functional>
#include <vector>

// A pill-shaped segmented control: one plain button per title side by side
// and a green highlight that slides under the selected one in 0.2 s. It is
// laid out for a width of 291 points, whatever its real width; every
// selection (a click, or setting selectedIndex) is reported to onValueChanged.
class CustomSegmentedView : public ui::View {
    Q_OBJECT
public:
    static constexpr double kTotalWidth = 291;

    explicit CustomSegmentedView(const QStringList& titles);

    const QStringList& titles() const { return titles_; }
    int selectedIndex() const { return selectedIndex_; }
    // Selects a segment and runs the selection update (report included).
    void setSelectedIndex(int index);
    std::function<void(int)> onValueChanged;

    ui::View* selectionBackgroundView() const { return selectionBackgroundView_; }
    const std::vector<ui::Button*>& buttons() const { return buttons_; }
    // Width of one segment: the layout width shared by the titles.
    double segmentWidth() const;

    void buttonClicked(ui::Button* sender);
    void layout() override;

private:
    void setupUI();
    ui::Button* makeButton(const QString& title, int index);
    void setupConstraints();
    void updateSelection();

    QStringList titles_;
    int selectedIndex_ = 0;
    ui::View* selectionBackgroundView_ = nullptr;
    std::vector<ui::Button*> buttons_;
};
