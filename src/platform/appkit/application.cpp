#include "platform/appkit/application.h"

#include <QAction>
#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>
#include <functional>

#include "platform/appkit/menu.h"
#include "platform/appkit/window.h"

namespace ui {

void ApplicationDelegate::applicationDidFinishLaunching() {}
void ApplicationDelegate::applicationWillTerminate() {}
bool ApplicationDelegate::applicationShouldHandleReopen(bool) { return true; }
bool ApplicationDelegate::applicationShouldTerminateAfterLastWindowClosed() { return false; }
bool ApplicationDelegate::applicationSupportsSecureRestorableState() { return true; }

Application::Application() {
    QApplication::setQuitOnLastWindowClosed(false);
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        setParent(app);
        connect(app, &QApplication::aboutToQuit, this, [this] {
            running_ = false;
            ApplicationDelegate* d = delegate();
            if (d) d->applicationWillTerminate();
        });
        connect(app, &QApplication::lastWindowClosed, this, &Application::lastWindowClosed);
    }
}

Application& Application::shared() {
    static Application* instance = new Application();
    return *instance;
}

void Application::setDelegate(ApplicationDelegate* delegate) {
    delegate_ = delegate;
    auto* object = dynamic_cast<QObject*>(delegate);
    delegateObject_ = object;
    delegateIsObject_ = object != nullptr;
}

void Application::setMainMenu(Menu* menu) {
    if (mainMenu_ && mainMenu_ != menu) mainMenu_->deleteLater();
    mainMenu_ = menu;
    if (menu) {
        menu->setParent(this);
        connect(menu, &Menu::itemsChanged, this, &Application::syncKeyEquivalents);
    }
    syncKeyEquivalents();
}

void Application::installKeyEquivalents(QWidget* widget) {
    if (!widget || !mainMenu_) return;
    std::function<void(Menu*)> add = [&](Menu* menu) {
        for (MenuItem* item : menu->items()) {
            if (!item->keyEquivalent().isEmpty() && !widget->actions().contains(item->qtAction()))
                widget->addAction(item->qtAction());
            if (Menu* sub = item->submenu()) {
                // Items added to a submenu later also get their keys.
                connect(sub, &Menu::itemsChanged, this, &Application::syncKeyEquivalents, Qt::UniqueConnection);
                add(sub);
            }
        }
    };
    add(mainMenu_);
}

void Application::syncKeyEquivalents() {
    for (Window* window : windows()) installKeyEquivalents(window->widget());
}

void Application::finishLaunching() {
    if (launched_) return;
    launched_ = true;
    syncKeyEquivalents();
    if (ApplicationDelegate* d = delegate()) d->applicationDidFinishLaunching();
}

int Application::run() {
    finishLaunching();
    running_ = true;
    const int code = QApplication::exec();
    running_ = false;
    return code;
}

void Application::terminate() { QCoreApplication::quit(); }

void Application::activate(bool) {
    if (Window* key = keyWindow()) {
        key->makeKey();
        return;
    }
    for (Window* w : windows())
        if (w->isVisible()) {
            w->makeKey();
            return;
        }
}

void Application::reopen() {
    bool anyVisible = false;
    for (Window* w : windows()) anyVisible = anyVisible || w->isVisible();
    ApplicationDelegate* d = delegate();
    const bool doDefault = d ? d->applicationShouldHandleReopen(anyVisible) : true;
    if (doDefault && !anyVisible) {
        for (Window* w : windows())
            if (w->isMiniaturized()) {
                w->deminiaturize();
                return;
            }
    }
}

bool Application::becomePrimaryInstance(const QString& key) {
    const QString user = qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME", "user"));
    const QString name = key + QLatin1Char('-') + user;
    {
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(500)) {
            probe.write("reopen\n");
            probe.waitForBytesWritten(500);
            probe.disconnectFromServer();
            return false;
        }
    }
    delete instanceServer_;
    instanceServer_ = new QLocalServer(this);
    instanceServer_->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(name);  // a socket left by a copy that crashed
    if (!instanceServer_->listen(name)) return true;  // run alone rather than not at all
    connect(instanceServer_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* peer = instanceServer_->nextPendingConnection()) {
            connect(peer, &QLocalSocket::readyRead, peer, [this, peer] {
                // Only the one word is understood; anything else is ignored.
                if (peer->readAll().startsWith("reopen")) reopen();
                peer->disconnectFromServer();
            });
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
        }
    });
    return true;
}

std::vector<Window*> Application::windows() const { return Window::allWindows(); }

Window* Application::keyWindow() const {
    for (Window* w : windows())
        if (w->isKeyWindow()) return w;
    return nullptr;
}

void Application::lastWindowClosed() {
    ApplicationDelegate* d = delegate();
    if (d && d->applicationShouldTerminateAfterLastWindowClosed()) terminate();
}

ApplicationDelegate* Application::delegate() const {
    if (delegateIsObject_ && !delegateObject_) return nullptr;
    return delegate_;
}

}  // namespace ui
