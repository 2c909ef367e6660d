#pragma once
// The icon in the notification area: the way back to the main window, a context menu to open
// it, switch replacement on or off and quit, and the carrier of the on/off balloons.
#include <QMenu>
#include <QString>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

class MainWindow;
class OrvaLumeEngine;

// A plain controller (not a Qt object, no signals of its own).
class TrayIcon {
public:
    TrayIcon(MainWindow* main_window, OrvaLumeEngine* engine);
    ~TrayIcon();

    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    MainWindow* main_window;          // not owned
    OrvaLumeEngine* engine;           // not owned
    QString assets_dir;
    QSystemTrayIcon* tray = nullptr;  // Qt child of the main window
    std::unique_ptr<QMenu> menu;      // parentless, owned here

    void show_tray();
    // A balloon message from the icon: QSystemTrayIcon::showMessage unless replaced.
    void show_message(const QString& title, const QString& text, const QIcon& icon, int msecs);

    // What show_message does instead of the system's balloon (tests see the balloons without a
    // notification area); assign {} to restore it.
    using MessagePresenter =
        std::function<void(const QString& title, const QString& text, const QIcon& icon, int msecs)>;
    static MessagePresenter& message_presenter();
    void on_tray_activated(QSystemTrayIcon::ActivationReason reason);
    void restore_window();
    void toggle_state();
    [[noreturn]] void quit_app();
};
