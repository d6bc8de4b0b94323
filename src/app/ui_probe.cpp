#include "app/ui_probe.h"

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdio>

#include "platform/appkit/button.h"
#include "platform/appkit/text_field.h"
#include "platform/appkit/view_controller.h"
#include "platform/appkit/window.h"

namespace {

// Visible and of some size; covered or not (a view covered by its own
// children counts as shown).
bool shown(const QWidget* widget) { return widget->isVisible() && !widget->size().isEmpty(); }

std::vector<QWidget*> shownWidgets() {
    std::vector<QWidget*> all;
    for (ui::Window* window : ui::Window::allWindows()) {
        QWidget* top = window->widget();
        if (!top || !top->isVisible()) continue;
        all.push_back(top);
        for (QWidget* child : top->findChildren<QWidget*>())
            if (shown(child)) all.push_back(child);
    }
    return all;
}

QString showsText(const QWidget* widget) {
    if (const auto* field = qobject_cast<const ui::TextField*>(widget)) {
        if (field->isEditable() && field->stringValue().isEmpty()) return field->placeholderString();
        // A password is never matched: the map must not tell what it is.
        if (field->inherits("ui::SecureTextField")) return {};
        return field->stringValue();
    }
    if (const auto* button = qobject_cast<const ui::Button*>(widget)) return button->title();
    return {};
}

// Whether a click at the widget's centre reaches it (or a view that holds it,
// or one inside it) rather than something laid over it.
bool onTop(QWidget* widget) {
    const QPoint centre = widget->mapToGlobal(widget->rect().center());
    QWidget* hit = QApplication::widgetAt(centre);
    return hit && (hit == widget || widget->isAncestorOf(hit) || hit->isAncestorOf(widget));
}

QString centreOf(QWidget* widget) {
    const QPoint centre = widget->mapToGlobal(widget->rect().center());
    return QStringLiteral("%1 %2").arg(centre.x()).arg(centre.y());
}

QString answer(const QString& request) {
    if (request == QLatin1String("pages")) {
        QStringList pages;
        for (ui::Window* window : ui::Window::allWindows())
            if (window->widget() && window->widget()->isVisible() && window->contentViewController())
                pages << QString::fromLatin1(window->contentViewController()->metaObject()->className());
        return pages.isEmpty() ? QStringLiteral("none") : pages.join(QLatin1Char(' '));
    }
    // The window that has the keyboard, as the program knows it: its native
    // id once the program has taken in the window system's word of it.
    if (request == QLatin1String("key")) {
        const QWidget* key = QApplication::activeWindow();
        return key ? QString::number(key->winId()) : QStringLiteral("none");
    }
    if (request == QLatin1String("views")) {
        QStringList kinds;
        for (QWidget* widget : shownWidgets()) {
            const QString kind = QString::fromLatin1(widget->metaObject()->className());
            if (!kinds.contains(kind)) kinds << kind;
        }
        return kinds.join(QLatin1Char(' '));
    }
    if (request.startsWith(QLatin1String("find "))) {
        const QString text = request.mid(5);
        QWidget* found = nullptr;
        for (QWidget* widget : shownWidgets()) {
            if (showsText(widget) != text) continue;
            if (onTop(widget)) return centreOf(widget);
            if (!found) found = widget;
        }
        return found ? centreOf(found) : QStringLiteral("none");
    }
    const bool every = request.startsWith(QLatin1String("rects "));
    if (every || request.startsWith(QLatin1String("rect "))) {
        const QStringList words = request.mid(every ? 6 : 5).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty()) return QStringLiteral("none");
        const QByteArray kind = words.first().toLatin1();
        const QByteArray within = words.size() == 3 && words[1] == QLatin1String("in") ? words[2].toLatin1() : QByteArray();
        QStringList rects;
        for (QWidget* widget : shownWidgets()) {
            if (!widget->inherits(kind.constData())) continue;
            if (!within.isEmpty()) {
                bool inside = false;
                for (QWidget* up = widget->parentWidget(); up && !inside; up = up->parentWidget())
                    inside = up->inherits(within.constData());
                if (!inside) continue;
            }
            const QPoint origin = widget->mapToGlobal(QPoint(0, 0));
            rects << QStringLiteral("%1 %2 %3 %4").arg(origin.x()).arg(origin.y()).arg(widget->width()).arg(widget->height());
            if (!every) break;
        }
        return rects.isEmpty() ? QStringLiteral("none") : rects.join(QLatin1Char(' '));
    }
    return QStringLiteral("unknown request");
}

}  // namespace

void startUiProbeIfAsked() {
    const QString name = qEnvironmentVariable("TOLKARO_UI_PROBE");
    if (name.isEmpty()) return;
    auto* server = new QLocalServer(qApp);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(name);
    if (!server->listen(name)) {
        std::fprintf(stderr, "Tolkaro: the window map cannot listen on %s\n", name.toLocal8Bit().constData());
        return;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        while (QLocalSocket* peer = server->nextPendingConnection()) {
            QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer] {
                while (peer->canReadLine()) {
                    const QString request = QString::fromUtf8(peer->readLine()).trimmed();
                    peer->write(answer(request).toUtf8() + '\n');
                }
            });
        }
    });
}
