#pragma once
// The control panel's main window.
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <atomic>
#include <memory>

#include "base/version.h"
#include "config/config.h"
#include "gui/components.h"
#include "gui/theme.h"

class OrvaLumeEngine;
class TrayIcon;
class ToastOverlay;
class HelpWindow;

class MainBackgroundWidget : public QWidget {
    Q_OBJECT
public:
    MainBackgroundWidget(const QString& bg_color, QWidget* parent = nullptr);
    QString bg_color;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* CURRENT_VERSION = version::CURRENT_VERSION;

    // `x11_only`: the session is a Wayland one, where only the applications that run through
    // X11 get replacements; the state says so while replacement is on.
    explicit MainWindow(OrvaLumeEngine* engine, bool x11_only = false);
    ~MainWindow() override;

    OrvaLumeEngine* engine;
    QString assets_dir;
    QString theme_name;
    QString ui_mode;
    Palette colors;

    MainBackgroundWidget* bg_widget = nullptr;
    QVBoxLayout* main_layout = nullptr;
    QFrame* card = nullptr;
    ToggleSwitch* switch_ = nullptr;  // "switch" is a C++ keyword
    QLabel* status_label = nullptr;
    QLabel* status_subtext = nullptr;  // standard, advanced
    QLabel* hotkey_label = nullptr;
    QLabel* session_note = nullptr;  // simple layout in a Wayland session
    QComboBox* lang_combo = nullptr;
    QRadioButton* radio_azerty = nullptr;  // standard, advanced
    QRadioButton* radio_qwerty = nullptr;  // standard, advanced
    QCheckBox* check_startup = nullptr;    // all modes (hidden in simple)
    QPushButton* btn_help = nullptr;
    QPushButton* btn_settings = nullptr;
    QPushButton* btn_reduce = nullptr;
    QPushButton* btn_langs = nullptr;         // standard, advanced
    QPushButton* lbl_version = nullptr;       // standard, advanced
    QPushButton* btn_shortcuts = nullptr;     // advanced: opens "Mes raccourcis"
    QLabel* lbl_shortcuts_summary = nullptr;  // advanced: own, switched-off, extra
    TrayIcon* tray_icon = nullptr;
    ToastOverlay* toast = nullptr;
    QPointer<HelpWindow> help_window;

    void build_ui();
    void build_simple_ui();
    void build_standard_advanced_ui(bool is_advanced);

    // Sets `check_startup` for the settings dialog, which has already stored `startup` and
    // written or removed the start-up entry: the box's handler records the choice again but
    // leaves the entry alone.
    void mirror_startup(bool checked);

    // The language combo again with the personal languages found now (the languages window
    // calls it once it has read their folder again); the configured language stays selected.
    void refresh_language_combo();

    // Whether a keyboard hook could be installed. When not, the switch stays off and disabled
    // and the state line says why (at construction; nothing of it is written).
    bool keyboard_available() const { return keyboard_available_; }
    // Whether Ctrl+Shift+E could be registered. When not, the hotkey line and the tray's
    // tooltip say it is unavailable.
    bool hotkey_available() const { return hotkey_available_; }

    // Ends the program in order now: the tray icon goes, the engine stops (the keyboard is
    // given back whole), the process ends with 0. "Quitter OrvaLume", a close without the
    // tray, and the system asking the program to end.
    [[noreturn]] void quit_app();

signals:
    void update_available(const QString& latest_version, const QString& download_url,
                          const QString& release_notes);
    void toggle_requested();
    void toast_requested(const QString& shortcut, const QString& replacement);
    // Emitted on the typing thread after an undo; shown by the toast.
    void undo_toast_requested(const QString& shortcut, const QString& replacement);
    // Emitted on the typing thread when the user is to be told why a replacement was not
    // made; shown in the toast's place.
    void notice_requested(const QString& text);

public slots:
    void toggle_engine(bool is_active);
    void do_toggle();
    void change_language(const QString& new_val);
    void change_layout();
    void toggle_startup(bool checked);
    // Hides the window to the tray; without a notification area, minimises it instead (and
    // says so once on the console), so that it stays reachable.
    void hide_to_tray();
    // The window shown in its normal state and activated (the tray's "Ouvrir OrvaLume").
    void restore_window();
    void check_first_run();
    void check_updates();
    void show_update_window(const QString& latest_version, const QString& download_url,
                            const QString& release_notes);
    void open_settings();
    void open_languages_window();
    void open_help_window();
    void open_about();
    void open_shortcuts_window();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void make_card(int height);
    void select_configured_language();
    void _show_keyboard_unavailable();
    void _show_hotkey_taken();
    // After a handler's write: a failed save tells the user, with the settings dialog's
    // warning, once until a save succeeds again.
    void _check_saved(const SaveResult& result);
    bool save_failure_told_ = false;
    bool mirroring_startup_ = false;
    bool keyboard_available_ = true;
    bool hotkey_available_ = true;
    bool x11_only_ = false;
    bool no_tray_told_ = false;
    // Cleared by the destructor; the hotkey and replacement callbacks (hook thread) reach the
    // window only through it.
    std::shared_ptr<std::atomic<MainWindow*>> alive_token_;
};

// Application property holding the command line exactly as the program was started (a
// QStringList, program path first), for the restart.
inline constexpr const char* ORIGINAL_ARGUMENTS_PROPERTY = "orvalume_original_arguments";

// Ends the process at once with `code`: flushes standard output first.
[[noreturn]] void exit_process_now(int code);
