#pragma once
// The icon in the notification area: the way back to the main window, a context menu to open
// it, switch replacement on or off and quit, and the carrier of the on/off balloons.
//
// It tells what the user chose through its signals and decides nothing: the application
// controller, which owns it and lives without the main window, opens, switches and ends the
// program. Its look follows the state the controller shows it (show_state): the logo while
// replacement is on, the logo's greyed variant (logo_off.png) while it is off or cannot work,
// with a tooltip that says which.
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

class QAction;

class TrayIcon : public QObject {
    Q_OBJECT
public:
    enum class State {
        on,           // replacement on: the logo, "OrvaLume"
        off,          // replacement off: the greyed logo, "OrvaLume — désactivé"
        unavailable,  // no keyboard hook: the greyed logo, "OrvaLume — indisponible"
    };

    // Builds the icon in the off state and shows it. The icon and the menu's actions are this
    // object's children; the application's style gives the stand-in icon.
    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    QString assets_dir;
    QSystemTrayIcon* tray = nullptr;   // Qt child of this object
    std::unique_ptr<QMenu> menu;       // parentless, owned here
    QAction* toggle_action = nullptr;  // "Activer / Désactiver", not offered while unavailable

    void show_tray();
    // Hides the icon: the ways out of the program, before it ends.
    void hide_tray();
    void show_state(State state);
    State state() const { return state_; }
    // Whether the global hotkey works; when not, the tooltip says so under the state.
    void set_hotkey_available(bool available);

    // A balloon message from the icon: QSystemTrayIcon::showMessage unless replaced.
    void show_message(const QString& title, const QString& text, const QIcon& icon, int msecs);

    // What show_message does instead of the system's balloon (tests see the balloons without a
    // notification area); assign {} to restore it.
    using MessagePresenter = std::function<void(const QString& title, const QString& text,
                                                const QIcon& icon, int msecs)>;
    static MessagePresenter& message_presenter();
    // Whether the desktop shows a notification area now: QSystemTrayIcon::isSystemTrayAvailable
    // unless replaced (tests); assign {} to restore it.
    static std::function<bool()>& availability_check();
    static bool is_system_tray_available();

signals:
    void open_requested();    // a double click, or "Ouvrir OrvaLume"
    void toggle_requested();  // "Activer / Désactiver"
    void quit_requested();    // "Quitter OrvaLume"

public slots:
    void on_tray_activated(QSystemTrayIcon::ActivationReason reason);
    void restore_window();
    void toggle_state();
    void quit_app();

private:
    void _show_tooltip();

    QIcon icon_on_;
    QIcon icon_off_;
    State state_ = State::off;
    bool hotkey_available_ = true;
};
