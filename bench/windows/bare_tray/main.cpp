// The bare static-Qt tray program: a plain window and a tray icon with a one-entry menu. The
// window hides on close (the program stays in the tray, as OrvaLume does); "Quitter" ends it.
//
//   bare_tray.exe            starts with the window shown
//   bare_tray.exe --hidden   starts with the tray icon alone
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWidget>

namespace {

class Window : public QWidget {
protected:
    void closeEvent(QCloseEvent* event) override {
        hide();
        event->ignore();
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    Window window;
    window.setWindowTitle(QStringLiteral("Bare tray"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("A window and a tray icon.")));
    window.resize(320, 120);

    QPixmap square(16, 16);
    square.fill(QColor(0x73, 0x67, 0xF0));
    QSystemTrayIcon tray{QIcon(square)};
    QMenu menu;
    QObject::connect(menu.addAction(QStringLiteral("Quitter")), &QAction::triggered, &app,
                     &QApplication::quit);
    tray.setContextMenu(&menu);
    tray.setToolTip(QStringLiteral("Bare tray"));
    tray.show();

    if (!QApplication::arguments().contains(QStringLiteral("--hidden")))
        window.show();
    return app.exec();
}
