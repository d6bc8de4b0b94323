#include <QApplication>
#include <QLabel>
#include <QScreen>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Tolkaro");
    QApplication::setQuitOnLastWindowClosed(false);

    QLabel window("Tolkaro");
    window.setAlignment(Qt::AlignCenter);
    window.resize(1000, 500);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    window.move(screen.center() - window.rect().center());
    window.show();
    return QApplication::exec();
}
