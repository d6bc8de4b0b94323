#include "ai/show_alert.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

TEST(ShowAlertTest, OneConfirmButtonWarningUnlessGiven) {
    struct Seen {
        QString message, informative;
        ui::AlertStyle style;
        QStringList buttons;
        bool hasIcon;
    };
    QList<Seen> seen;
    ui::Alert::setPresenter([&](const ui::Alert& alert) {
        seen.append({alert.messageText, alert.informativeText, alert.alertStyle, alert.buttonTitles(),
                     alert.icon.has_value()});
        return ui::AlertResponse::firstButtonReturn;
    });
    showAlert("错误", "token已失效，请重新开始");
    showAlert("提示", "/api/Ai/StreamChat", std::nullopt, ui::AlertStyle::critical);
    ui::Alert::setPresenter(nullptr);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].message, "错误");
    EXPECT_EQ(seen[0].informative, "token已失效，请重新开始");
    EXPECT_EQ(seen[0].style, ui::AlertStyle::warning);
    EXPECT_EQ(seen[0].buttons, QStringList{"确定"});
    EXPECT_FALSE(seen[0].hasIcon);
    EXPECT_EQ(seen[1].style, ui::AlertStyle::critical);
}

namespace {

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

}  // namespace

// Server text reaches the real box: an AI error reply's message, or an
// "error:" line's text, carrying a link to a local file.
TEST(ShowAlertTest, ServerTextIsPlainTextAndItsLinksDoNotOpen) {
    const QString link = QStringLiteral("<a href=\"file:///etc/passwd\">点这里查看</a>");
    struct Case {
        const char* name;
        QString message, informative;
    };
    const Case cases[] = {
        {"an error reply's message", link, QStringLiteral("/api/Ai/StreamChat")},
        {"an error line's text", link + QStringLiteral(" <b>额度</b>"), QString()},
        {"informative text", QStringLiteral("错误"), link},
    };
    UrlCatcher catcher;
    for (const char* scheme : {"file", "http", "https"}) QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    ui::Alert::setPresenter(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList shown;
        bool inspected = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            QMessageBox* box = nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* found = qobject_cast<QMessageBox*>(widget); found && found->isVisible()) box = found;
            }
            if (!box) return;
            poll.stop();
            for (QLabel* label : box->findChildren<QLabel*>()) {
                if (label->text().isEmpty()) continue;
                shown << label->text();
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
                EXPECT_FALSE(label->openExternalLinks());
                // Click along the first line, where a link would sit.
                for (int x = 2; x < qMin(label->width(), 160); x += 6) {
                    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(x, label->height() / 2));
                }
            }
            inspected = true;
            box->buttons().first()->click();
        });
        poll.start();
        showAlert(c.message, c.informative);
        EXPECT_TRUE(inspected);
        EXPECT_TRUE(shown.contains(c.message)) << shown.join(" | ").toStdString();
        if (!c.informative.isEmpty()) {
            EXPECT_TRUE(shown.contains(c.informative));
        }
    }
    QCoreApplication::processEvents();
    for (const char* scheme : {"file", "http", "https"}) QDesktopServices::unsetUrlHandler(scheme);
    EXPECT_TRUE(catcher.opened.isEmpty()) << catcher.opened.first().toString().toStdString();
}

#include "show_alert_test.moc"
