#pragma once
// What runs for the program's whole life, with or without the control panel: the tray icon,
// the toast, the global hotkey, the on/off state, the first-run wizard, the update check, the
// notice of a failed save, and the control panel itself.
//
// The control panel (MainWindow) is built when it is first opened (the tray's "Ouvrir
// OrvaLume", a second start, the first run's wizard) and destroyed once it is hidden to the
// tray, when nothing of it is open any more (its cheat sheet, a dialog): a program started at
// log-on with --minimized builds no window at all until the user asks for one.
//
// The on/off state is this object's: the control panel's switch, the tray menu and the hotkey
// all switch it here, with the same console lines, balloons and settings writes whichever way
// and whether the control panel exists or not; the control panel shows it (enabled_changed).
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>

#include "config/config.h"
#include "update/updater.h"

class MainWindow;
class OrvaLumeEngine;
class ToastOverlay;
class TrayIcon;

class AppController : public QObject {
    Q_OBJECT
public:
    // Builds the tray icon (shown at once), the toast and the hotkey, and takes over the
    // engine's replacement and undo callbacks. Nothing is switched on until start().
    // `x11_only`: the session is a Wayland one, where only the applications that run through
    // X11 get replacements (the control panel says so).
    explicit AppController(OrvaLumeEngine* engine, bool x11_only = false);
    ~AppController() override;

    AppController(const AppController&) = delete;
    AppController& operator=(const AppController&) = delete;

    struct StartOptions {
        // --minimized: no control panel; it stays in the tray until opened. Without a
        // notification area (after `tray_wait_ms` without one), it is shown minimised instead.
        bool minimized = false;
        int tray_wait_ms = 5000;
    };
    // Hands the memory freed by the program back to the system (platform::give_back_free_memory,
    // set by the entry point): called once the control panel is given back, and once a start in
    // the tray has settled (SETTLE_MS later). Nothing when empty.
    std::function<void()> give_back_memory;
    static constexpr int SETTLE_MS = 5000;
    // Starts the update check (update_check_process::start, a process of its own, set by the
    // entry point), as Updater::check_for_updates does. Empty: the check runs in this process.
    std::function<void(QObject* context, Updater::Callback callback)> start_update_check;
    // The program's start: the stored on/off state (on: the engine starts), an entry for the
    // start with the system written by an older version brought up to date, the control panel
    // shown unless minimised, the first-run wizard 200 ms later (it shows the control panel
    // whatever the options), the update check 2 s later.
    void start(const StartOptions& options);

    OrvaLumeEngine* engine;
    TrayIcon* tray_icon = nullptr;  // owned
    ToastOverlay* toast = nullptr;  // owned; built for the first toast

    // The control panel when it exists (built, shown or not), else null.
    MainWindow* main_window() const { return main_window_; }
    // The control panel, built when it does not exist; not shown.
    MainWindow* build_main_window();
    // The control panel shown in its normal state and activated, built when needed.
    void open_main_window();
    // Hides the control panel to the tray and gives it back once nothing of it is open; without
    // a notification area, minimises it instead (and says so once on the console), so that it
    // stays reachable.
    void hide_main_window();

    bool enabled() const { return enabled_; }
    // Whether a keyboard hook could be installed; when not, nothing switches replacement on.
    bool keyboard_available() const { return keyboard_available_; }
    // Whether Ctrl+Shift+E could be registered (always true without a keyboard hook). When
    // not, the tray's tooltip and the control panel's hotkey line say it is unavailable.
    bool hotkey_available() const { return hotkey_available_; }
    bool x11_only() const { return x11_only_; }
    // Switches replacement on or off: `enabled` stored, the engine started or stopped, the
    // tray balloon (with `notifications`), the tray icon's look, enabled_changed. Nothing when
    // it is already so, or without a keyboard hook.
    void set_enabled(bool on);
    void toggle() { set_enabled(!enabled_); }

    // After a write of the settings: a failed save tells the user, with the settings dialog's
    // warning, once until a save succeeds again (once the caller has returned).
    void check_saved(const SaveResult& result);

    // Ends the program in order now: the tray icon goes, the statistics are written, the
    // engine stops (the keyboard is given back whole), the process ends with 0.
    [[noreturn]] void quit_app();

signals:
    void enabled_changed(bool on);
    // Emitted on the typing thread after a replacement (with `discrete_notifications`) and
    // after an undo; shown by the toast.
    void toast_requested(const QString& shortcut, const QString& replacement);
    void undo_toast_requested(const QString& shortcut, const QString& replacement);
    // Emitted on the typing thread when the user is to be told why a replacement was not
    // made; shown in the toast's place.
    void notice_requested(const QString& text);
    // Emitted on a thread of the backend by the hotkey; switches on the GUI thread.
    void toggle_requested();
    void update_available(const QString& latest_version, const QString& download_url,
                          const QString& release_notes);

public slots:
    void check_first_run();
    void check_updates();
    void show_update_window(const QString& latest_version, const QString& download_url,
                            const QString& release_notes);

private:
    ToastOverlay* _toast();
    void _release_main_window();
    void _wait_for_tray(int left_ms);
    void _upgrade_startup_entry();
    void _tell_statistics_failure(const QString& path, const QString& reason);

    QPointer<MainWindow> main_window_;
    QTimer release_timer_;  // gives the hidden control panel back
    bool enabled_ = false;
    bool keyboard_available_ = true;
    bool hotkey_available_ = true;
    bool x11_only_ = false;
    bool save_failure_told_ = false;
    bool no_tray_told_ = false;
    // Cleared by the destructor; the hotkey and replacement callbacks (other threads) reach
    // this object only through it.
    std::shared_ptr<std::atomic<AppController*>> alive_token_;
};
