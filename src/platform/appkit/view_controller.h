#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <vector>

#include "platform/appkit/geometry.h"

namespace ui {

class View;
class Window;

// Manages one root view, made lazily by loadView() the first time view() is
// asked for. The appear and disappear callbacks run when that view enters or
// leaves a visible window (or its window is shown or hidden). A controller
// owns its view while the view is in no hierarchy; children are owned by
// their parent controller.
class ViewController : public QObject {
    Q_OBJECT
public:
    ViewController();
    ~ViewController() override;

    View* view();
    void setView(View* view);
    bool isViewLoaded() const;
    void loadViewIfNeeded();
    Window* window() const;

    QString title() const { return title_; }
    void setTitle(const QString& title) { title_ = title; }
    Size preferredContentSize() const { return preferredContentSize_; }
    void setPreferredContentSize(Size size) { preferredContentSize_ = size; }

    void addChild(ViewController* child);
    void insertChild(ViewController* child, int index);
    void removeFromParent();
    std::vector<ViewController*> children() const;
    ViewController* parentController() const { return parent_; }

    // Whether the view is on screen as far as the callbacks have told.
    bool isAppeared() const { return appeared_; }

    // Internal: called by views and windows.
    void viewWindowDidChange(Window* oldWindow, Window* newWindow);
    void beginAppearance(bool appearing);
    void endAppearance();
    void viewDidLayoutInternal();

protected:
    // Makes the root view; the default makes an empty view.
    virtual void loadView();
    virtual void viewDidLoad();
    virtual void viewWillAppear();
    virtual void viewDidAppear();
    virtual void viewWillDisappear();
    virtual void viewDidDisappear();
    virtual void viewWillLayout();
    virtual void viewDidLayout();

private:
    QPointer<View> view_;
    bool loading_ = false;
    bool appeared_ = false;
    int transition_ = 0;  // 1 appearing, -1 disappearing, 0 none
    QString title_;
    Size preferredContentSize_;
    QPointer<ViewController> parent_;
    std::vector<QPointer<ViewController>> children_;
};

// Stops the program the way a view that cannot be made from an archive does.
[[noreturn]] void initCoderNotImplemented();

}  // namespace ui
