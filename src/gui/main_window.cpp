#include "gui/main_window.h"

#include <QCloseEvent>
#include <QScopedValueRollback>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "base/console.h"
#include "core/engine.h"
#include "gui/about_window.h"
#include "gui/app_controller.h"
#include "gui/dialog_hooks.h"
#include "gui/focus_ring.h"
#include "gui/help_window.h"
#include "gui/languages_window.h"
#include "gui/main_window_texts.h"
#include "gui/settings_window.h"
#include "gui/shortcuts_window.h"
#include "startup/startup_manager.h"

namespace {

const QString STATUS_ON = QStringLiteral("● ACTIVÉ");
const QString SUBTEXT_ON = QStringLiteral("Les remplacements sont actifs");
const QString STATUS_UNAVAILABLE = QStringLiteral("○ INDISPONIBLE");
const QString SUBTEXT_UNAVAILABLE = QStringLiteral("Aucun accès au clavier");
const QString UNAVAILABLE_TIP = QStringLiteral(
    "OrvaLume n'a pas accès au clavier de cette session : aucun remplacement n'est possible. "
    "La console en donne la raison.");

}  // namespace

using main_window_texts::STATUS_OFF;
using main_window_texts::status_style;
using main_window_texts::SUBTEXT_OFF;

// ---------------------------------------------------------------------------------------------

MainWindow::MainWindow(AppController* app_)
    : QMainWindow(nullptr), app(app_), engine(app_->engine), x11_only_(app_->x11_only()) {
    assets_dir = theme::assets_dir();

    theme_name = engine->config->get(settings::THEME);
    ui_mode = engine->config->get(settings::UI_MODE);
    colors = Theme::get_colors(theme_name);

    setWindowTitle(QStringLiteral("OrvaLume"));

    if (ui_mode == QLatin1String("simple"))
        setFixedSize(400, 430 + (x11_only_ ? main_window_texts::SIMPLE_NOTE_PX : 0));
    else if (ui_mode == QLatin1String("advanced"))
        setFixedSize(950, 620);
    else
        setFixedSize(950, 480);

    theme::set_window_icon(this, assets_dir, QStringLiteral("logo.ico"));

    bg_widget = new MainBackgroundWidget(colors.value("bg_window"), this);
    setCentralWidget(bg_widget);

    setStyleSheet(QStringLiteral("QLabel { font-family: %1; }")
                      .arg(QString::fromUtf8(theme::LABEL_FONT_FAMILY)));

    // Holds the start-up choice that the settings dialog mirrors; never placed nor shown. The
    // standard and advanced layouts replace it with a visible one.
    check_startup = new QCheckBox(this);
    check_startup->setVisible(false);

    build_ui();
    focus_ring::install(this, colors);

    tray_icon = app->tray_icon;
    keyboard_available_ = app->keyboard_available();
    if (!keyboard_available_)
        _show_keyboard_unavailable();  // `enabled` stays as stored, for a session that has one
    else
        show_enabled(app->enabled());
    connect(app, &AppController::enabled_changed, this, &MainWindow::show_enabled);
    if (keyboard_available_ && !app->hotkey_available())
        _show_hotkey_taken();
}

MainWindow::~MainWindow() = default;

// ---------------------------------------------------------------------------------------------

void MainWindow::toggle_engine(bool is_active) {
    app->set_enabled(is_active);
    show_enabled(app->enabled());  // unchanged without a keyboard hook
}

void MainWindow::show_enabled(bool is_active) {
    if (!keyboard_available_)
        return;
    switch_->setChecked(is_active);  // no handler runs when it already is
    const bool simple = ui_mode == QLatin1String("simple");
    if (is_active) {
        status_label->setText(STATUS_ON);
        status_label->setStyleSheet(status_style(colors.value("success_text")));
        if (!simple && status_subtext)
            status_subtext->setText(x11_only_ ? main_window_texts::X11_ONLY_TEXT : SUBTEXT_ON);
        if (status_subtext)
            status_subtext->setToolTip(x11_only_ ? main_window_texts::X11_ONLY_TIP : QString());
    } else {
        status_label->setText(STATUS_OFF);
        status_label->setStyleSheet(status_style(colors.value("text_secondary")));
        if (!simple && status_subtext)
            status_subtext->setText(SUBTEXT_OFF);
        if (status_subtext)
            status_subtext->setToolTip(QString());
    }
}

void MainWindow::do_toggle() {
    if (!keyboard_available_)
        return;  // nothing to switch on: the switch stays off
    switch_->setChecked(!switch_->isChecked());
}

void MainWindow::_show_keyboard_unavailable() {
    switch_->setChecked(false);
    switch_->setEnabled(false);
    switch_->setToolTip(UNAVAILABLE_TIP);
    status_label->setText(STATUS_UNAVAILABLE);
    status_label->setStyleSheet(status_style(colors.value("text_secondary")));
    status_label->setToolTip(UNAVAILABLE_TIP);
    // The explanation where the state's second line is; the simple layout has none, and there
    // the hotkey line says it (the hotkey cannot work either).
    QLabel* explanation = status_subtext ? status_subtext : hotkey_label;
    explanation->setText(SUBTEXT_UNAVAILABLE);
    explanation->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;")
                                   .arg(colors.value("text_secondary"))
                                   .arg(status_subtext ? 12 : 11));
    explanation->setToolTip(UNAVAILABLE_TIP);
}

void MainWindow::_show_hotkey_taken() {
    hotkey_available_ = false;
    hotkey_label->setText(main_window_texts::HOTKEY_TAKEN_TEXT);
    hotkey_label->setToolTip(main_window_texts::HOTKEY_TAKEN_TIP);
    hotkey_label->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; font-weight: bold;")
                                    .arg(colors.value("text_secondary")));
    switch_->setAccessibleDescription(
        QStringLiteral("Active ou désactive les remplacements ; le raccourci Ctrl + Maj + E est "
                       "indisponible"));
}

void MainWindow::change_language(const QString& new_val) {
    _check_saved(engine->config->set(settings::LANGUAGE, new_val));
    engine->set_language(new_val.toStdString());
}

void MainWindow::change_layout() {
    _check_saved(engine->config->set(settings::LAYOUT, radio_azerty->isChecked()
                                                           ? QStringLiteral("AZERTY")
                                                           : QStringLiteral("QWERTY")));
}

void MainWindow::toggle_startup(bool checked) {
    _check_saved(engine->config->set(settings::STARTUP, checked));
    if (mirroring_startup_)
        return;  // the settings dialog has written or removed the entry itself
    // A failure is reported on the console by the manager, as from the settings dialog.
    try {
        StartupManager manager;
        manager.set_startup(checked);
    } catch (const std::exception& e) {
        console::print_line(std::string("[Erreur Startup] : ") + e.what());
    }
}

void MainWindow::mirror_startup(bool checked) {
    const QScopedValueRollback<bool> mirroring(mirroring_startup_, true);
    check_startup->setChecked(checked);
}

void MainWindow::_check_saved(const SaveResult& result) { app->check_saved(result); }

void MainWindow::hide_to_tray() { app->hide_main_window(); }

void MainWindow::closeEvent(QCloseEvent* event) {
    if (engine->config->get(settings::MINIMIZE_TO_TRAY)) {
        event->ignore();
        hide_to_tray();
        return;
    }
    event->accept();
    quit_app();
}

void MainWindow::quit_app() { app->quit_app(); }

// The other windows.
void MainWindow::open_settings() {
    // open() prints the start-up error line and shows nothing when the Startup folder cannot be
    // resolved; no exception leaves it.
    SettingsWindow::open(this, engine);
}

void MainWindow::open_languages_window() {
    LanguagesWindow dialog(this, engine);
    dialog.exec();
}

void MainWindow::open_help_window() {
    if (help_window && help_window->isVisible()) {
        help_window->activateWindow();
        return;
    }
    if (help_window)
        help_window->deleteLater();
    help_window = new HelpWindow(this, engine);
    help_window->setAttribute(Qt::WA_DeleteOnClose);
    help_window->show();
}

void MainWindow::refresh_language_combo() {
    if (!lang_combo)
        return;
    QStringList names;
    for (const LanguageManager::PersonalLanguage& language :
         engine->language_manager->personal_languages())
        names << QString::fromStdString(language.name);
    const QSignalBlocker blocker(lang_combo);
    set_personal_languages(lang_combo, names, assets_dir);
    select_configured_language();
}

void MainWindow::open_shortcuts_window() {
    ShortcutsWindow dialog(this, engine);
    dialog_hooks::exec_dialog(dialog);
}

void MainWindow::open_about() {
    AboutWindow dialog(this, QString::fromLatin1(CURRENT_VERSION));
    dialog.exec();
}

// ---------------------------------------------------------------------------------------------

void exit_process_now(int code) {
    console::flush();
    std::fflush(nullptr);
    std::_Exit(code);
}
