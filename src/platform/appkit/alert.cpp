#include "platform/appkit/alert.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

#include "platform/appkit/modal_placement.h"
#include "platform/appkit/window.h"

namespace ui {

namespace {

// Marks the boxes show() opened.
constexpr const char* kShownNews = "tolkaroShownNews";

Alert::Presenter& presenter() {
    static Alert::Presenter p;
    return p;
}

void fillBox(QMessageBox& box, const Alert& alert) {
    box.setText(alert.messageText);
    box.setInformativeText(alert.informativeText);
    // Alerts carry server text: it is shown as it is, never read as markup,
    // so a reply cannot style the box or put a clickable address in it.
    box.setTextFormat(Qt::PlainText);
    for (QLabel* label : box.findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
    }
    box.setIcon(alert.alertStyle == AlertStyle::critical      ? QMessageBox::Critical
                : alert.alertStyle == AlertStyle::informational ? QMessageBox::Information
                                                                : QMessageBox::Warning);
    if (alert.icon && alert.icon->isValid()) box.setIconPixmap(QPixmap::fromImage(alert.icon->bitmap()));
}

// Escape presses the cancel button (titled so), or the only button; with
// several buttons and no cancel among them it presses none.
void setEscapeButton(QMessageBox& box, const std::vector<QAbstractButton*>& buttons) {
    QAbstractButton* escape = buttons.size() == 1 ? buttons.front() : nullptr;
    for (QAbstractButton* button : buttons)
        if (button->text() == QStringLiteral("取消") ||
            button->text().compare(QStringLiteral("Cancel"), Qt::CaseInsensitive) == 0)
            escape = button;
    box.setEscapeButton(escape);
}

// The box of news that asks nothing: it opens beside the window it is
// linked to, never over it (see keepClearOfOwner), once its size for its
// texts is known.
class NewsBox : public QMessageBox {
public:
    // The program ends it: no answer of the user's.
    bool endedByTheProgram = false;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        if (!event->spontaneous()) keepClearOfOwner(this);
    }
};

// The program's end closes and frees every box show() opened that is still
// up: at a quit, and as the application object goes (a program that ends
// without a quit). That is no answer of the user's: what a box told stays
// unread (a notice kept in the store for the next start stays there). A
// quit closes every window before it ends the event loop: the boxes are
// marked first, so that their close is not taken for the user's.
void markEveryNewsBoxEnded() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = dynamic_cast<NewsBox*>(widget)) box->endedByTheProgram = true;
}

void endEveryNewsBox() {
    markEveryNewsBoxEnded();
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = dynamic_cast<NewsBox*>(widget)) delete box;
}

class QuitWatch : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Quit && watched == qApp) markEveryNewsBoxEnded();
        return false;
    }
};

void endNewsBoxesWithTheProgram() {
    static bool arranged = false;
    if (arranged || !qApp) return;
    arranged = true;
    qApp->installEventFilter(new QuitWatch(qApp));
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, endEveryNewsBox);
    qAddPostRoutine(endEveryNewsBox);
}

int runBox(const Alert& alert) {
    QMessageBox box;
    fillBox(box, alert);
    std::vector<QAbstractButton*> buttons;
    for (const QString& title : alert.buttonTitles()) buttons.push_back(box.addButton(title, QMessageBox::AcceptRole));
    setEscapeButton(box, buttons);
    placeAboveOwner(&box, alert.sheetWindow());
    box.exec();
    for (size_t i = 0; i < buttons.size(); ++i)
        if (box.clickedButton() == buttons[i]) return int(i);
    return 0;
}

}  // namespace

std::shared_ptr<Alert> Alert::alert() {
    struct Made : Alert {};
    return std::make_shared<Made>();
}

int Alert::addButtonWithTitle(const QString& title) {
    buttons_ << title;
    return int(buttons_.size()) - 1;
}

void Alert::setPresenter(Presenter p) { presenter() = std::move(p); }

int Alert::runModal() {
    if (buttons_.isEmpty()) buttons_ << QStringLiteral("OK");
    int index = presenter() ? presenter()(*this) : runBox(*this);
    index = std::clamp(index, 0, int(buttons_.size()) - 1);
    return AlertResponse::firstButtonReturn + index;
}

void Alert::beginSheetModalForWindow(Window* window, std::function<void(int response)> handler) {
    auto self = shared_from_this();
    QTimer::singleShot(0, [self, window = QPointer<Window>(window), handler = std::move(handler)] {
        self->sheetWindow_ = window;
        const int response = self->runModal();
        self->sheetWindow_ = nullptr;
        if (handler) handler(response);
    });
}

void Alert::show() {
    shownOver_ = nullptr;
    pinned_ = false;
    open();
}

void Alert::show(Window* window) {
    shownOver_ = window;
    pinned_ = window != nullptr;
    open();
}

void Alert::open() {
    auto self = shared_from_this();
    closed_ = false;
    QTimer::singleShot(0, [self] {
        if (self->closed_) return;
        if (self->buttons_.isEmpty()) self->buttons_ << QStringLiteral("OK");
        if (presenter()) {
            presenter()(*self);
            if (self->onRead_) self->onRead_();
            return;
        }
        endNewsBoxesWithTheProgram();
        auto* box = new NewsBox;
        fillBox(*box, *self);
        std::vector<QAbstractButton*> buttons;
        for (const QString& title : self->buttons_) buttons.push_back(box->addButton(title, QMessageBox::AcceptRole));
        setEscapeButton(*box, buttons);
        // A message box is application-modal unless told otherwise.
        box->setWindowModality(Qt::NonModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setProperty(kShownNews, true);
        if (self->pinned_ && self->shownOver_) {
            // Over the window it is about, wherever the user looks now.
            placeAboveOwner(box, self->shownOver_);
        } else {
            // Above the window in front until the user closes it, also one
            // that opens after it (the home window after the sign-in page).
            keepAboveWindowInFront(box);
        }
        self->shownBox_ = box;
        // The user's answer: a close by the program sets closed_ first.
        QObject::connect(box, &QDialog::finished, box, [box, weak = std::weak_ptr<Alert>(self)] {
            const auto alert = weak.lock();
            if (alert && !alert->closed_ && !box->endedByTheProgram && alert->onRead_) alert->onRead_();
        });
        box->show();
    });
}

void Alert::setTexts(const QString& message, const QString& informative) {
    messageText = message;
    informativeText = informative;
    auto* box = qobject_cast<QMessageBox*>(shownBox_.data());
    if (!box) return;
    // Plain text still (fillBox made the labels so); the box grows to the
    // new text where it stands, stepping aside if it then covers its window.
    box->setInformativeText(informative);
    for (QLabel* label : box->findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
    }
    // Last: it sizes the box to both texts.
    box->setText(message);
}

void Alert::close() {
    closed_ = true;
    if (shownBox_) shownBox_->close();
}

bool Alert::isShown() const { return shownBox_ && shownBox_->isVisible(); }

void Alert::keepShownClearOf(const QWidget* view) {
    if (!view || !view->isVisible()) return;
    const QRect area(view->mapToGlobal(QPoint(0, 0)), view->size());
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->property(kShownNews).toBool()) standClearOf(widget, area);
}

}  // namespace ui
