#pragma once

#include <vector>

#include "platform/appkit/button.h"
#include "platform/appkit/color.h"
#include "platform/appkit/view.h"

class PaginationView;

// Told which page dot the user clicked.
class PaginationViewDelegate {
public:
    virtual ~PaginationViewDelegate() = default;
    virtual void paginationView(PaginationView* paginationView, int didSelectPage) = 0;
};

// A row of page dots: the current page a wide green pill, the others small
// grey dots. Clicking a dot moves the highlight there and tells the delegate.
// The view sizes itself through constraints: 8 points high and
// 24 + 16 x (pages - 1) wide.
class PaginationView : public ui::View {
    Q_OBJECT
public:
    static constexpr double dotSize = 8;
    static constexpr double activeDotWidth = 24;
    static constexpr double dotSpacing = 8;

    explicit PaginationView(int totalPages);

    // Kept weakly when the delegate is a QObject.
    PaginationViewDelegate* delegate() const;
    void setDelegate(PaginationViewDelegate* delegate);

    const std::vector<ui::Button*>& dotViews() const { return dotViews_; }
    int currentPage() const { return currentPage_; }
    int totalPages() const { return totalPages_; }
    static ui::Color primaryGreen();
    static ui::Color inactiveColor();

    // Highlights the page's dot; an index outside 0 ... totalPages - 1 changes nothing.
    void setCurrentPage(int page, bool animated);

    void mouseEntered(ui::Event& event) override;
    void mouseExited(ui::Event& event) override;

private:
    void setupDots();
    ui::Button* makeDotButton(int index);
    void dotButtonTapped(ui::Button* sender);

    PaginationViewDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateObject_;
    bool delegateIsObject_ = false;
    std::vector<ui::Button*> dotViews_;
    int currentPage_ = 0;
    int totalPages_ = 0;
};
