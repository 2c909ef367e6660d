#pragma once
// The control panel's main window. The application controller (app_controller.h) builds it
// when it is first opened and destroys it once hidden; it shows the state the controller holds
// and hands the user's choices to it.
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "base/version.h"
#include "config/config.h"
#include "gui/components.h"
#include "gui/theme.h"

class AppController;
class OrvaLumeEngine;
class TrayIcon;
class HelpWindow;
class StatisticsBox;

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

    // In a Wayland session (AppController::x11_only), where only the applications that run
    // through X11 get replacements, the state says so while replacement is on.
    explicit MainWindow(AppController* app);
    ~MainWindow() override;

    AppController* app;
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
    StatisticsBox* statistics_box = nullptr;  // advanced
    TrayIcon* tray_icon = nullptr;            // the controller's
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

    // Ends the program in order (AppController::quit_app): "Quitter OrvaLume", a close without
    // the tray.
    [[noreturn]] void quit_app();

public slots:
    // The switch's handler: replacement switched on or off through the controller.
    void toggle_engine(bool is_active);
    // The state line and the switch as the controller's state is (enabled_changed).
    void show_enabled(bool is_active);
    void do_toggle();
    void change_language(const QString& new_val);
    void change_layout();
    void toggle_startup(bool checked);
    // Hides the window to the tray; without a notification area, minimises it instead (and
    // says so once on the console), so that it stays reachable.
    void hide_to_tray();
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
    // After a handler's write: a failed save is told (AppController::check_saved).
    void _check_saved(const SaveResult& result);
    bool mirroring_startup_ = false;
    bool keyboard_available_ = true;
    bool hotkey_available_ = true;
    bool x11_only_ = false;
};

// Application property holding the command line exactly as the program was started (a
// QStringList, program path first), for the restart.
inline constexpr const char* ORIGINAL_ARGUMENTS_PROPERTY = "orvalume_original_arguments";

// Ends the process at once with `code`: flushes standard output first.
[[noreturn]] void exit_process_now(int code);
