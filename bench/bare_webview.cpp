// The second yardstick for the start-up benchmark: one top-level window that
// is a Qt web view showing a small page. Prints "loaded" when the page is in.
#include <QApplication>
#include <QWebEngineView>

#include <cstdio>
#include <unistd.h>

int main(int argc, char* argv[]) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // As the app does: Chromium refuses its sandbox as root.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    QWebEngineView view;
    view.setWindowTitle(QStringLiteral("bare web view"));
    view.resize(1000, 500);
    QObject::connect(&view, &QWebEngineView::loadFinished, [](bool) {
        std::printf("loaded\n");
        std::fflush(stdout);
    });
    view.setHtml(QStringLiteral("<!doctype html><html><body style=\"font-family:sans-serif\">"
                                "<h1>Hello</h1><p>A small page.</p></body></html>"));
    view.show();
    return app.exec();
}
