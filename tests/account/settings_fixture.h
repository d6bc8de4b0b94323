#pragma once

#include "api/api_base_url.h"
#include "store/defaults.h"
#include "api/preference_keys.h"
#include "api/service_endpoints.h"
#include "api/translate_setting_model.h"
#include "api/user_base_model.h"
#include "api/vt_global_option_manager.h"
#include "platform/appkit/notification_center.h"
#include "platform/appkit/view.h"
#include "platform/appkit/window.h"
#include "platform/keychain/memory_keychain.h"
#include "support/fake_service.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

// A shown window whose content is width x height.
struct SettingsTestWindow {
    std::unique_ptr<ui::Window> window;
    explicit SettingsTestWindow(double width, double height)
        : window(std::make_unique<ui::Window>(ui::Rect(100, 100, width, height), ui::StyleMask::titled)) {
        window->setReleasedWhenClosed(false);
        window->orderFront();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window->widget()));
    }
    ui::View* content() const { return window->contentView(); }
};

// A real click (press and release through the window system) at the centre
// of the view, or at a point of its own AppKit coordinates.
inline void clickView(ui::View* view, std::optional<ui::Point> at = std::nullopt) {
    view->rootView()->layoutSubtreeIfNeeded();
    QCoreApplication::processEvents();
    QWidget* top = view->QWidget::window();
    const QPointF local = at ? view->toQt(*at) : QPointF(view->rect().center());
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, view->mapTo(top, local.toPoint()));
    QCoreApplication::processEvents();
}

// The view drawn into an image at one pixel per point, layout done first.
inline QImage grabView(ui::View* view) {
    view->rootView()->layoutSubtreeIfNeeded();
    QCoreApplication::processEvents();
    return view->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// A pixel of a grab of `view` at a point of `view`'s own AppKit coordinates.
inline QColor pixelAt(const QImage& image, const ui::View* view, ui::Point p) {
    const QPointF q = view->toQt(p);
    return image.pixelColor(int(q.x()), int(q.y()));
}

// A signed-in user's preferences in a temporary store, the REST client
// against the fake service over TLS, the live subtitle options back at their
// start values, and every subtitle notification recorded with the settings
// record stored at the moment it was posted.
class SettingsTest : public ::testing::Test {
protected:
    struct Posted {
        QString name;
        std::optional<TranslateSettingModel> stored;
    };

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        prefsPath = dir.filePath(QStringLiteral("preferences.sqlite"));
        Defaults::setShared(std::make_unique<Defaults>(prefsPath, keychain));
        UserBaseModel user;
        user.userId = QStringLiteral("42");
        user.nickName = QStringLiteral("测试");
        Defaults::shared().set(DefaultsKeys::userInfo<UserBaseModel>(), user);

        ASSERT_TRUE(service.start());
        savedEndpoints = ServiceEndpoints::shared();
        savedBase = apiBaseURL();
        service.configure(ServiceEndpoints::shared());
        apiBaseURL() = service.baseUrl();
        service.setReply(QStringLiteral("/api/SecretKey/GetList"), ScriptedReply::success(nlohmann::json::array()));

        resetOptions();
        for (const QString& name : {VtGlobalOptionManager::changTranslateSetting,
                                    VtGlobalOptionManager::changTranslateSettingMic}) {
            tokens.push_back(ui::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, [this](const ui::Notification& n) {
                    posted.push_back({n.name, Defaults::shared().get(Defaults::translateSettingKey())});
                }));
        }
    }

    void TearDown() override {
        for (auto token : tokens)
            ui::NotificationCenter::defaultCenter().removeObserver(token);
        options().closeTranslateWindow();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        options().isTranslate = false;
        ServiceEndpoints::shared() = savedEndpoints;
        apiBaseURL() = savedBase;
        Defaults::setShared(nullptr);
    }

    static VtGlobalOptionManager& options() { return VtGlobalOptionManager::shared(); }

    // The options' start values, with no settings record stored.
    void resetOptions() {
        auto& o = options();
        o.isTranslate = false;
        o.setIsMicRelay(false);
        o.setFontSize(12);
        o.setIsShowBilingual(2);
        o.setSubtitleLines(1);
        o.setBackgroundColor(QStringLiteral("#1D1E1F"));
        o.setOriginalTextColor(QStringLiteral("#DEDEDE"));
        o.setTranslationTextColor(QStringLiteral("#DEDEDE"));
        Defaults::shared().removeObject(Defaults::translateSettingKey().name);
        posted.clear();
    }

    std::optional<TranslateSettingModel> stored() { return Defaults::shared().get(Defaults::translateSettingKey()); }

    int count(const QString& name) const {
        return int(std::count_if(posted.begin(), posted.end(), [&](const Posted& p) { return p.name == name; }));
    }

    // What the store keeps on disk: the database and its write-ahead log.
    QByteArray prefsBytes() const {
        Defaults::shared().waitForWrites();
        QByteArray bytes;
        for (const QString& name : {prefsPath, prefsPath + QStringLiteral("-wal")}) {
            QFile file(name);
            if (file.open(QIODevice::ReadOnly))
                bytes += file.readAll();
        }
        return bytes;
    }

    QTemporaryDir dir;
    QString prefsPath;
    platform::MemoryKeychain keychain;
    FakeService service;
    ServiceEndpoints savedEndpoints;
    QString savedBase;
    std::vector<Posted> posted;
    std::vector<ui::NotificationCenter::Token> tokens;
};
