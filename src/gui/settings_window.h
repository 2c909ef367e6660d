#pragma once
// The settings dialog: start with the system, hide to the tray, UI mode, theme, cheat-sheet
// size, the two kinds of notification, the undo with Backspace and the list of excluded
// applications (a dialog of its own), the statistics (counting on or off, and clearing them);
// reset of the whole configuration; restart offer when the look changed.
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "gui/theme.h"
#include "startup/startup_manager.h"

class MainWindow;
class OrvaLumeEngine;

class SettingsWindow : public QDialog {
    Q_OBJECT
public:
    // Builds the start-up manager first; throws std::runtime_error when its folder cannot be
    // resolved (then no dialog exists). Use open() from event handlers.
    SettingsWindow(MainWindow* parent, OrvaLumeEngine* engine);
    ~SettingsWindow() override;

    // Builds a dialog and runs it modally. When the start-up folder cannot be resolved, prints
    // "[Erreur Startup] : {e}", shows nothing and returns false. Never throws.
    static bool open(MainWindow* parent, OrvaLumeEngine* engine);

    // The command line of a restart: program and arguments.
    static std::pair<QString, QStringList> restart_command();

    MainWindow* main_window;
    OrvaLumeEngine* engine;
    std::unique_ptr<StartupManager> startup_mgr;
    QString assets_dir;
    Palette colors;

    QCheckBox* chk_startup = nullptr;
    QCheckBox* chk_tray = nullptr;
    QCheckBox* chk_notif = nullptr;
    QCheckBox* chk_discrete = nullptr;
    QCheckBox* chk_undo = nullptr;
    QPushButton* btn_excluded = nullptr;   // opens the list of excluded applications
    QPushButton* btn_shortcuts = nullptr;  // opens "Mes raccourcis" (written there at once)
    QCheckBox* chk_statistics = nullptr;
    QPushButton* btn_clear_statistics = nullptr;  // asks, then forgets every count
    // The list as edited here; written with the other settings on save.
    std::vector<std::string> excluded_apps;
    QRadioButton* radio_simple = nullptr;
    QRadioButton* radio_standard = nullptr;
    QRadioButton* radio_advanced = nullptr;
    QRadioButton* radio_light = nullptr;
    QRadioButton* radio_dark = nullptr;
    QRadioButton* radio_help_small = nullptr;
    QRadioButton* radio_help_med = nullptr;
    QRadioButton* radio_help_large = nullptr;
    QButtonGroup* group_level = nullptr;
    QButtonGroup* group_theme = nullptr;
    QButtonGroup* group_help = nullptr;
    QPushButton* btn_reset = nullptr;
    QPushButton* btn_save = nullptr;

    void build_ui();

public slots:
    void save_and_close();
    void restart_app();
    // Asks first (what will be lost), then empties the whole configuration and closes.
    void reset_config();
    void open_excluded_apps();
    void clear_statistics();
    void open_shortcuts();

private:
    // The confirmation of a reset, in the look of the restart question; true for "Réinitialiser".
    bool _confirm_reset();
    void _show_excluded_count();
    void _show_shortcuts_count();
    // Shows the write-failure warning when `ok` is false; returns `ok`.
    bool check_write(bool ok, const QString& reason);
};
