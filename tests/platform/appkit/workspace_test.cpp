#include "platform/appkit/workspace.h"

#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

namespace {

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

TEST(WorkspaceTest, OpensOnlyWebAddresses) {
    UrlCatcher catcher;
    for (const char* scheme : {"http", "https", "file", "javascript", "mailto", "ftp", "tolkaro"}) {
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    }
    const struct {
        const char* address;
        bool opens;
    } cases[] = {
        {"https://example.com/page?a=1", true},
        {"http://example.com", true},
        {"HTTPS://example.com", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:someone@example.com", false},
        {"ftp://example.com/file", false},
        {"tolkaro://open", false},
        {"https://", false},
        {"", false},
    };
    for (const auto& c : cases) {
        catcher.opened.clear();
        const QUrl url(QString::fromUtf8(c.address));
        EXPECT_EQ(ui::Workspace::shared().openURL(url), c.opens) << c.address;
        EXPECT_EQ(catcher.opened.size(), c.opens ? 1 : 0) << c.address;
    }
    for (const char* scheme : {"http", "https", "file", "javascript", "mailto", "ftp", "tolkaro"}) {
        QDesktopServices::unsetUrlHandler(scheme);
    }
}

}  // namespace

#include "workspace_test.moc"
