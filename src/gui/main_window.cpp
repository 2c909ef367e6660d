#include "gui/main_window.h"

#include <QCloseEvent>
#include <QIcon>
#include <QScopedValueRollback>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "base/console.h"
#include "core/engine.h"
#include "gui/about_window.h"
#include "gui/dialog_hooks.h"
#include "gui/focus_ring.h"
#include "gui/help_window.h"
#include "gui/languages_window.h"
#include "gui/main_window_texts.h"
#include "gui/settings_window.h"
#include "gui/shortcuts_window.h"
#include "gui/toast_overlay.h"
#include "gui/update_window.h"
#include "gui/welcome.h"
#include "startup/startup_manager.h"
#include "tray/tray_icon.h"
#include "update/updater.h"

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

MainWindow::MainWindow(OrvaLumeEngine* engine_, bool x11_only)
    : QMainWindow(nullptr), engine(engine_), x11_only_(x11_only) {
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

    // The tray only tells what the user chose; the window decides.
    tray_icon = new TrayIcon(this);
    connect(tray_icon, &TrayIcon::open_requested, this, &MainWindow::restore_window);
    connect(tray_icon, &TrayIcon::toggle_requested, this, &MainWindow::do_toggle);
    connect(tray_icon, &TrayIcon::quit_requested, this, [this] { quit_app(); });

    keyboard_available_ = engine->keyboard_available();
    if (!keyboard_available_)
        _show_keyboard_unavailable();  // `enabled` stays as stored, for a session that has one
    else if (engine->config->get(settings::ENABLED))
        switch_->setChecked(true);

    QTimer::singleShot(200, this, &MainWindow::check_first_run);
    connect(this, &MainWindow::update_available, this, &MainWindow::show_update_window,
            Qt::QueuedConnection);
    QTimer::singleShot(2000, this, &MainWindow::check_updates);
    connect(this, &MainWindow::toggle_requested, this, &MainWindow::do_toggle,
            Qt::QueuedConnection);

    // The hotkey lives as long as the keyboard hook; the window may go first (tests), so the
    // callback reaches the window through a token that the destructor clears.
    auto self = std::make_shared<std::atomic<MainWindow*>>(this);
    alive_token_ = self;
    const bool hotkey_registered = engine->add_hotkey("ctrl+shift+e", [self] {
        if (MainWindow* window = self->load())
            emit window->toggle_requested();
    });
    if (keyboard_available_ && !hotkey_registered)
        _show_hotkey_taken();

    toast = new ToastOverlay(colors);
    connect(this, &MainWindow::toast_requested, toast, &ToastOverlay::show_toast,
            Qt::QueuedConnection);

    engine->on_replacement_callback = [self](const std::string& shortcut,
                                             const std::string& replacement) {
        MainWindow* window = self->load();
        if (!window)
            return;
        if (window->engine->config->get(settings::DISCRETE_NOTIFICATIONS))
            emit window->toast_requested(QString::fromStdString(shortcut),
                                         QString::fromStdString(replacement));
    };
    connect(this, &MainWindow::undo_toast_requested, toast, &ToastOverlay::show_undo,
            Qt::QueuedConnection);
    engine->on_undo_callback = [self](const std::string& shortcut, const std::string& replacement) {
        MainWindow* window = self->load();
        if (window && window->engine->config->get(settings::DISCRETE_NOTIFICATIONS))
            emit window->undo_toast_requested(QString::fromStdString(shortcut),
                                              QString::fromStdString(replacement));
    };
    // Shown even with discreet notifications off: without it, nothing would say why no
    // replacement comes.
    connect(this, &MainWindow::notice_requested, toast, &ToastOverlay::show_notice,
            Qt::QueuedConnection);
    engine->on_notice_callback = [self](const std::string& text) {
        if (MainWindow* window = self->load())
            emit window->notice_requested(QString::fromStdString(text));
    };
}

MainWindow::~MainWindow() {
    if (alive_token_)
        alive_token_->store(nullptr);
    engine->on_replacement_callback = nullptr;
    engine->on_undo_callback = nullptr;
    engine->on_notice_callback = nullptr;
    delete toast;
    delete tray_icon;
}

// ---------------------------------------------------------------------------------------------

void MainWindow::toggle_engine(bool is_active) {
    _check_saved(engine->config->set(settings::ENABLED, is_active));

    if (engine->config->get(settings::NOTIFICATIONS)) {
        tray_icon->show_message(QStringLiteral("OrvaLume"),
                                is_active ? QStringLiteral("Le remplacement est activé.")
                                          : QStringLiteral("Le remplacement est désactivé."),
                                QIcon(theme::asset_path(assets_dir, QStringLiteral("logo.png"))),
                                2000);
    }

    const bool simple = ui_mode == QLatin1String("simple");
    if (is_active) {
        engine->start();
        status_label->setText(STATUS_ON);
        status_label->setStyleSheet(status_style(colors.value("success_text")));
        if (!simple && status_subtext)
            status_subtext->setText(x11_only_ ? main_window_texts::X11_ONLY_TEXT : SUBTEXT_ON);
        if (status_subtext)
            status_subtext->setToolTip(x11_only_ ? main_window_texts::X11_ONLY_TIP : QString());
    } else {
        engine->stop();
        status_label->setText(STATUS_OFF);
        status_label->setStyleSheet(status_style(colors.value("text_secondary")));
        if (!simple && status_subtext)
            status_subtext->setText(SUBTEXT_OFF);
        if (status_subtext)
            status_subtext->setToolTip(QString());
    }
    tray_icon->show_state(is_active ? TrayIcon::State::on : TrayIcon::State::off);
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
    tray_icon->show_state(TrayIcon::State::unavailable);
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
    tray_icon->set_hotkey_available(false);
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

void MainWindow::_check_saved(const SaveResult& result) {
    if (result.ok) {
        save_failure_told_ = false;
        return;
    }
    if (save_failure_told_)
        return;
    save_failure_told_ = true;
    // Shown once the handler has returned: the change it was making goes on (the new value
    // stays in memory), also when it runs inside the constructor or from the hotkey.
    const QString path = engine->config->user_config_path;
    const QString reason = result.error;
    QTimer::singleShot(0, this, [this, path, reason] {
        dialog_hooks::show_config_write_failure(this, colors, path, reason);
    });
}

void MainWindow::hide_to_tray() {
    if (!TrayIcon::is_system_tray_available()) {
        // Hidden, the window could not be brought back: minimised, it stays in the task list.
        showMinimized();
        if (!no_tray_told_) {
            no_tray_told_ = true;
            console::print_line(
                "[Avertissement] Aucune zone de notification n'est disponible : la fenêtre est "
                "réduite au lieu d'être cachée.");
        }
        return;
    }
    hide();
    tray_icon->show_tray();
}

void MainWindow::restore_window() {
    showNormal();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (engine->config->get(settings::MINIMIZE_TO_TRAY)) {
        event->ignore();
        hide_to_tray();
        return;
    }
    event->accept();
    quit_app();
}

void MainWindow::quit_app() {
    tray_icon->hide_tray();
    engine->stop();
    exit_process_now(0);
}

// The first-run wizard, the update check and the other windows.
void MainWindow::check_first_run() {
    if (engine->config->get(settings::FIRST_RUN_DONE))
        return;
    WelcomeWindow wizard(this, engine);
    wizard.exec();
}

void MainWindow::check_updates() {
    if (!engine->config->get(settings::FIRST_RUN_DONE))
        return;
    // The check runs on this thread and belongs to this window: it ends with it. The callback
    // only emits; the queued connection shows the notice from the event loop.
    Updater updater(QString::fromLatin1(CURRENT_VERSION));
    updater.check_for_updates(
        this, [this](const QString& latest, const QString& url, const QString& notes) {
            emit update_available(latest, url, notes);
        });
}

void MainWindow::show_update_window(const QString& latest_version, const QString& download_url,
                                    const QString& release_notes) {
    UpdateWindow dialog(this, latest_version, download_url, release_notes);
    dialog.exec();
}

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
