// The news the store tells at the start (a full disk, a read-only folder, a
// damaged earlier document) must stay above the first window the user sees,
// on a real X server with a window manager, until the user closes it: the
// start activates its window after the alert was told, and a window manager
// stacks an alert that names no window under the window it activates.

#include "app/preferences_damage_notice.h"
#include "store/defaults.h"
#include "platform/appkit/alert.h"
#include "platform/appkit/window.h"
#include "platform/capture/screen_capture.h"
#include "platform/hotkey/test_hot_key_backend.h"
#include "platform/keychain/memory_keychain.h"
#include "shell/app_delegate.h"
#include "shell/store_write_alerts.h"
#include "support/own_window_manager.h"
#include "support/visible_windows.h"
#include "support/wait_until.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <vector>

namespace {

enum class Told { storeFullDisk, storeReadOnly, damagedEarlierDocument };
enum class When { beforeTheFirstWindow, asTheFirstWindowShows };

struct Case {
    const char* name;
    Told told;
    When when;
};

const Case kCases[] = {
    {"a full disk told before the first window", Told::storeFullDisk, When::beforeTheFirstWindow},
    {"a full disk told as the first window shows", Told::storeFullDisk, When::asTheFirstWindowShows},
    {"a read-only folder told as the first window shows", Told::storeReadOnly, When::asTheFirstWindowShows},
    {"a damaged earlier document told before the first window", Told::damagedEarlierDocument,
     When::beforeTheFirstWindow},
    {"a damaged earlier document met by the start", Told::damagedEarlierDocument, When::asTheFirstWindowShows},
};

QMessageBox* shownBox() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
    return nullptr;
}

// Where the window manager stacks the window: 0 for the frontmost of the
// display's windows; none while it is not on screen.
// (_NET_CLIENT_LIST_STACKING, read through the screen capture).
std::optional<size_t> stackPlace(WId window) {
    const auto windows = platform::ScreenCapture::shared().onScreenWindows();
    for (size_t i = 0; i < windows.size(); ++i)
        if (windows[i].windowNumber == window) return i;
    return std::nullopt;
}
std::optional<size_t> stackPlace(const QWidget* widget) { return stackPlace(widget->winId()); }

bool boxAbove(const QWidget* box, const QWidget* window) {
    const auto boxAt = stackPlace(box), windowAt = stackPlace(window);
    return boxAt && windowAt && *boxAt < *windowAt;
}

class AlertsAtStartX11 : public OwnWindowManagerTest {
protected:
    void SetUp() override {
        OwnWindowManagerTest::SetUp();
        if (IsSkipped()) return;
        platform::HotKeyBackend::setShared(std::make_unique<platform::TestHotKeyBackend>());
        ASSERT_TRUE(platform::ScreenCapture::shared().isAvailable());
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) GTEST_SKIP() << "needs xdotool";
        // Once the window manager manages the display.
        ASSERT_TRUE(waitUntil(
            [] {
                return runTool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                    .contains(QStringLiteral("window id"));
            },
            10000));
    }
    void TearDown() override {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(widget)) widget->close();
        Defaults::setShared(nullptr);
        Defaults::setDamageHandler({});
        platform::HotKeyBackend::setShared(nullptr);
        OwnWindowManagerTest::TearDown();
    }
};

} // namespace

TEST_F(AlertsAtStartX11, AnAlertToldAtTheStartStaysAboveTheFirstWindowUntilClosed) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.sqlite"));
        platform::MemoryKeychain keychain;
        if (c.told == Told::damagedEarlierDocument) {
            installPreferencesDamageNotice();
            QFile document(Defaults::earlierDocumentPath(path));
            ASSERT_TRUE(document.open(QIODevice::WriteOnly));
            document.write("{\"values\": {\"toDayTime\": \"" +
                           QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")).toUtf8() +
                           "\", \"translateSetting42\": {\"size\": 1");
        }
        Defaults::setShared(std::make_unique<Defaults>(path, keychain));
        const auto tell = [&] {
            if (c.told == Told::storeFullDisk)
                showStoreWriteProblem(Defaults::WriteProblem::diskFull, QStringLiteral("database or disk is full"));
            else if (c.told == Told::storeReadOnly)
                showStoreWriteProblem(Defaults::WriteProblem::readOnly,
                                      QStringLiteral("attempt to write a readonly database"));
            else
                Defaults::shared().string(QStringLiteral("toDayTime")); // the store meets the document
        };
        tell();
        if (c.when == When::beforeTheFirstWindow) {
            // On screen, framed by the window manager, before any window is.
            ASSERT_TRUE(waitUntil([] { return shownBox() && stackPlace(shownBox()); }, 10000))
                << runTool(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")})
                       .toStdString();
        }
        // The start: its first window, made key and ordered front.
        auto delegate = std::make_unique<AppDelegate>();
        delegate->applicationDidFinishLaunching();
        QWidget* home = delegate->window()->widget();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() && shownBox() && stackPlace(home); }, 10000));
        QMessageBox* box = shownBox();
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(waitUntil([&] { return boxAbove(box, home); }, 3000))
            << "the alert is under the first window: " << stackPlace(box).value_or(99) << " against "
            << stackPlace(home).value_or(99);
        // The user clicks the window where the alert does not cover it: the
        // alert stays above it until the user closes it.
        const QPoint corner = home->mapToGlobal(QPoint(10, 10));
        ASSERT_FALSE(box->frameGeometry().contains(corner));
        runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(corner.x()),
                                            QString::number(corner.y()), QStringLiteral("click"), QStringLiteral("1")});
        ASSERT_TRUE(waitUntil([&] { return home->isActiveWindow(); }, 10000));
        EXPECT_TRUE(boxAbove(box, home)) << "the alert went under the window once the user went to it";
        const WId boxWindow = box->winId();
        box->close();
        EXPECT_TRUE(waitUntil([&] { return !stackPlace(boxWindow) && stackPlace(home); }, 10000));
        delegate.reset();
        Defaults::setShared(nullptr);
        Defaults::setDamageHandler({});
    }
}
