#pragma once

#include "platform/appkit/text_view.h"
#include "platform/appkit/view.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

class FNetworkTool;
class SQLiteDataManager;

namespace ui {
class Button;
class ScrollView;
class TextField;
}  // namespace ui

// The area that holds the reason chips; frames count from its top-left.
class TagContainerView : public ui::View {
    Q_OBJECT
public:
    explicit TagContainerView(const ui::Rect& frame = {}) : ui::View(frame) {}
    bool isFlipped() const override { return true; }
};

// The sheet that reports one answer of the AI chat: one of seven reasons, a
// description, and "/api/Ai/Tipoff" with the stored answer. Laid over a host
// view on a translucent mask; it stays after a failure and closes itself
// after a success.
class ReportView : public ui::View, private ui::TextViewDelegate {
    Q_OBJECT
public:
    // `store` and `networkTool`: the shared ones when none are given.
    explicit ReportView(SQLiteDataManager* store = nullptr, FNetworkTool* networkTool = nullptr);
    ~ReportView() override;

    static const QStringList tags;
    static constexpr double maxRowWidth = 250;

    qint64 reportDbId = 0;
    std::function<void(const QString& tag, const QString& text)> onSubmit;
    std::function<void()> onClose;

    QPointer<ui::View> maskView;
    QPointer<ui::View> containerView;
    QPointer<ui::TextField> titleLabel;
    QPointer<ui::Button> closeButton;
    QPointer<TagContainerView> tagContainerView;
    QPointer<ui::View> textViewContainer;
    QPointer<ui::ScrollView> scrollView;
    QPointer<ui::TextView> textView;
    QPointer<ui::TextField> placeholderLabel;
    QPointer<ui::Button> submitButton;
    std::optional<QString> selectedTag;

    void show(ui::View* host);
    void submitAction();
    void closeAction();
    void tagTapped(ui::Button* chip);
    // The sheet is modal over its host: a click on it, beside the card
    // included, goes no further.
    void mouseDown(ui::Event& event) override;

    // The chips in their order.
    QList<ui::Button*> chips() const;
    bool isSending() const { return sending_; }

private:
    void setupUI();
    void setupTags();
    void sendReport();
    void removeSheet();

    bool textViewShouldChangeTextInRange(ui::TextView* view, ui::TextRange range, const QString& replacement) override;
    void textDidChange(ui::TextView* view) override;

    SQLiteDataManager* store_;
    FNetworkTool* networkTool_;
    bool sending_ = false;
    double tagAreaHeight_ = 0;
};
