// The yardstick for the start-up benchmark: the smallest Qt Widgets program
// with one top-level window of the app's size.
#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare window"));
    window.resize(1000, 500);
    window.show();
    return app.exec();
}
