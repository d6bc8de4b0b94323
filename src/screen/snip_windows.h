#pragma once

#include "platform/appkit/button.h"
#include "platform/appkit/image.h"
#include "platform/appkit/image_view.h"
#include "platform/appkit/panel.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view.h"
#include "platform/capture/screen_capture.h"
#include "screen/snip_geometry.h"

#include <QObject>
#include <QPointer>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QKeyEvent;

// The state of a region tool, one value for all its displays.
enum class CaptureState { idle, hilight, mouseFirstDown, appSelected, selecting, waiting, edit, done };

// The overlay windows and views of the two region tools. Each tool makes its
// own instances; the kind says which tool's behaviour a class follows.
namespace snip {

enum class Kind {
    selector,  // the region selector: pick, save or translate a rectangle
    realtime,  // the real-time translation of the saved region
};

class SnipWindowController;

// What a controller needs of the tool that owns it.
class SnipHost {
public:
    virtual ~SnipHost() = default;
    virtual CaptureState captureState() const = 0;
    virtual void setCaptureState(CaptureState state) = 0;
    // The window list taken at the start of the run.
    virtual const std::vector<platform::OnScreenWindow>& windowInfoes() const = 0;
    // The current run; a stop ends it.
    virtual quint64 generation() const = 0;
    virtual void stop() = 0;
    // The pointer moved over one of the run's panels.
    virtual void pointerMoved(ui::Point pointer) = 0;
    // Stops only while `generation` is still the current run.
    void stopRun(quint64 run) {
        if (run == generation()) stop();
    }
};

// One rectangle of the annotation layer.
struct DrawPathInfo {
    ui::Point startPoint;
    ui::Point endPoint;
    std::vector<ui::Point> points;
};

// Red annotation rectangles, drawn only in the edit state (which neither tool
// enters).
class DrawPathView : public ui::View {
    Q_OBJECT
public:
    DrawPathView(SnipHost* host, const ui::Rect& frame);
    std::vector<DrawPathInfo> rectArray;
    std::optional<DrawPathInfo> currentInfo;
    void draw(ui::GraphicsContext& context, const ui::Rect& dirtyRect) override;

private:
    SnipHost* host_;
};

// The tool bar under a selection: "翻译", "保存区域", "取消".
class ToolContainer : public ui::View {
    Q_OBJECT
public:
    static constexpr double kWidth = 340;
    static constexpr double kHeight = 40;

    explicit ToolContainer(const ui::Rect& frame = {});
    std::function<void(int)> toolClick;
    ui::Button* sureButton() const { return sureButton_; }
    ui::Button* cancelButton() const { return cancelButton_; }
    ui::Button* translateButton() const { return translateButton_; }
    const std::vector<ui::Button*>& buttons() const { return buttons_; }

    void click() { report(1); }
    void click1() { report(0); }
    void click2() { report(2); }

    void layout() override;
    void draw(ui::GraphicsContext& context, const ui::Rect& dirtyRect) override;
    void mouseDown(ui::Event& event) override;
    void mouseUp(ui::Event& event) override;

private:
    void report(int tag) {
        if (toolClick) toolClick(tag);
    }
    ui::Button* sureButton_;
    ui::Button* cancelButton_;
    ui::Button* translateButton_;
    std::vector<ui::Button*> buttons_;
};

class SnipDrawView;

// A panel's content view: the frozen picture of its display (darkened in the
// selector, as it is in the real-time tool) and the tool bar.
class SnipView : public ui::View {
    Q_OBJECT
public:
    SnipView(Kind kind, const ui::Rect& frame);

    SnipDrawView* snipDrawView = nullptr;
    ToolContainer* toolContainer = nullptr;
    std::optional<ui::Image> image;  // the undarkened picture while lit
    ui::Rect drawingRect;
    std::shared_ptr<ui::TrackingArea> trackingArea;
    // What the view shows where nothing else is drawn.
    std::optional<ui::Image> background;
    QPointer<SnipWindowController> controller;
    // The picture part of `image` under `rect`, at the picture's own scale.
    std::optional<ui::Image> imagePart(const ui::Rect& rect) const;

    void addToolContainer();
    void draw(ui::GraphicsContext& context, const ui::Rect& dirtyRect) override;
    void mouseDown(ui::Event& event) override;
    void mouseUp(ui::Event& event) override;
    void mouseDragged(ui::Event& event) override;
    void mouseMoved(ui::Event& event) override;

protected:
    // While its overlay holds the keyboard every key comes here.
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    Kind kind_;
};

// The selection: the undarkened picture under it, its border line and, after
// a release, a translucent frame with eight handles; it carries the result
// picture and the status text of a translation.
class SnipDrawView : public ui::View {
    Q_OBJECT
public:
    SnipDrawView(Kind kind, const ui::Rect& frame);

    SnipView* snipView = nullptr;
    DrawPathView* pathView = nullptr;
    ui::View* lineView() const { return lineView_; }
    ui::View* bgView() const { return bgView_; }
    const std::array<ui::ImageView*, 8>& quans() const { return quans_; }
    bool isHiddenQuan() const { return isHiddenQuan_; }
    // Shows or hides the frame and the handles; the line follows.
    void setHiddenQuan(bool hidden);
    int drawCount() const { return drawCount_; }

    void layout() override;
    void draw(ui::GraphicsContext& context, const ui::Rect& dirtyRect) override;

private:
    Kind kind_;
    ui::View* bgView_;
    ui::View* lineView_;
    std::array<ui::ImageView*, 8> quans_{};
    bool isHiddenQuan_ = true;
    int drawCount_ = 0;
};

// A borderless panel that covers one display above every other window.
class SnipWindow : public ui::Panel {
    Q_OBJECT
public:
    explicit SnipWindow(const ui::Rect& displayFrame);
    bool canBecomeKeyWindow() const override { return true; }
    QPointer<SnipWindowController> mouseDelegate;
};

// One display's overlay: its panel, its pictures and its share of the run.
class SnipWindowController : public QObject {
    Q_OBJECT
public:
    // `picture`: the display's picture, `scale` pixels per point.
    SnipWindowController(Kind kind, SnipHost* host, const ui::Rect& displayFrame, double flipHeight,
                         const QImage& picture, double scale);
    ~SnipWindowController() override;

    static const QString NOTIFICATION_NAME;  // "kNotifyMouseLocationChange"

    SnipWindow* window() const { return window_.get(); }
    SnipView* snipView = nullptr;
    SnipDrawView* snipDrawView = nullptr;
    ui::ImageView* translatImgV = nullptr;
    ui::TextField* tipLab();
    ui::Button* cancelButton = nullptr;  // real-time tool only
    double screenScale = 1;
    std::optional<ui::Image> originImage;
    std::optional<ui::Image> darkImage;
    std::optional<ui::Rect> captureWindowRect;
    std::optional<ui::Rect> lastRect = ui::Rect();
    std::optional<ui::Point> startPoint;
    std::optional<ui::Point> endPoint;
    ui::Rect saveRect;

    // Selector: lights the window under the pointer and shows the panel.
    // Real time: frames `region` and, when `captures`, translates it 0.25 s
    // after being shown.
    void setUp(const std::optional<SavedRegion>& region = std::nullopt, bool captures = false);
    void updateHighlight(ui::Point pointer);
    void applyCaptureRect(bool withImage);

    // Mouse input at global points (what the panel's events carry).
    void press(ui::Point pointer, int clickCount);
    void drag(ui::Point pointer);
    void release();
    void move(ui::Point pointer);

    void toolClicked(int tag);
    void useSelection(int action);
    void showHandles();
    void hideHandles();
    void captureAndTranslate();
    // The selection cut from the frozen picture at the display's scale.
    std::optional<ui::Image> capturedImage() const;
    // Stops the run this controller belongs to.
    void click();
    // Takes every key press of the session until the run ends: the hot keys
    // still work (Escape closes), other keys go nowhere.
    void holdKeyboard();
    void keyPressed(int qtKey, Qt::KeyboardModifiers modifiers, bool pressed);

    const ui::Rect& displayFrame() const { return displayFrame_; }
    bool isStopped() const { return stopped_; }
    // Orders the panel out; replies that arrive later change nothing.
    void shutDown();

private:
    void placeToolBar();
    void showResult(const ui::Image& image, const ui::Rect& rect);
    void showFailure(const QString& text);
    // Shows `text` in the status box over the selection.
    void showTip(const QString& text);
    ui::Rect toPanel(const ui::Rect& global) const;

    Kind kind_;
    SnipHost* host_;
    quint64 run_;
    ui::Rect displayFrame_;
    double flipHeight_;
    std::unique_ptr<SnipWindow> window_;
    ui::TextField* tipLab_ = nullptr;
    bool toolBarPlaced_ = false;
    bool showsImage_ = false;  // what the queued view updates will show
    bool stopped_ = false;
};

}  // namespace snip
