#include "gui/app_controller.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPixmapCache>
#include <QWidget>
#include <exception>
#include <string>

#include "base/console.h"
#include "base/version.h"
#include "core/engine.h"
#include "gui/dialog_hooks.h"
#include "gui/main_window.h"
#include "gui/theme.h"
#include "gui/toast_overlay.h"
#include "gui/update_window.h"
#include "gui/welcome.h"
#include "startup/startup_manager.h"
#include "tray/tray_icon.h"
#include "update/updater.h"

namespace {

// How often a hidden control panel that still has a window of its own open (the cheat sheet,
// a dialog) is looked at again before it is given back.
constexpr int RELEASE_RETRY_MS = 1000;
constexpr int TRAY_POLL_MS = 250;

// Whether a window that belongs to `window` (a child top-level, such as the cheat sheet) or a
// modal dialog is open.
bool has_open_window(const QWidget* window) {
    if (QApplication::activeModalWidget())
        return true;
    for (const QWidget* top : QApplication::topLevelWidgets()) {
        if (top == window || !top->isVisible())
            continue;
        // isAncestorOf() stops at a window's edge: the chain of parents is followed instead.
        for (const QObject* up = top->parent(); up; up = up->parent())
            if (up == window)
                return true;
    }
    return false;
}

}  // namespace

AppController::AppController(OrvaLumeEngine* engine_, bool x11_only)
    : engine(engine_), x11_only_(x11_only) {
    release_timer_.setSingleShot(true);
    connect(&release_timer_, &QTimer::timeout, this, &AppController::_release_main_window);

    // The tray only tells what the user chose; this object decides.
    tray_icon = new TrayIcon(nullptr);
    connect(tray_icon, &TrayIcon::open_requested, this, &AppController::open_main_window);
    connect(tray_icon, &TrayIcon::toggle_requested, this, &AppController::toggle);
    connect(tray_icon, &TrayIcon::quit_requested, this, [this] { quit_app(); });

    // The toast is built at the first replacement: a program that replaced nothing yet holds
    // no widget of it.
    connect(
        this, &AppController::toast_requested, this,
        [this](const QString& shortcut, const QString& replacement) {
            _toast()->show_toast(shortcut, replacement);
        },
        Qt::QueuedConnection);
    connect(
        this, &AppController::undo_toast_requested, this,
        [this](const QString& shortcut, const QString& replacement) {
            _toast()->show_undo(shortcut, replacement);
        },
        Qt::QueuedConnection);
    connect(
        this, &AppController::notice_requested, this,
        [this](const QString& text) { _toast()->show_notice(text); }, Qt::QueuedConnection);
    connect(this, &AppController::update_available, this, &AppController::show_update_window,
            Qt::QueuedConnection);
    connect(this, &AppController::toggle_requested, this, &AppController::toggle,
            Qt::QueuedConnection);
    connect(engine->statistics.get(), &StatisticsStore::write_failed, this,
            &AppController::_tell_statistics_failure);

    // The hotkey lives as long as the keyboard hook; this object may go first (tests), so the
    // callbacks reach it through a token that the destructor clears.
    auto self = std::make_shared<std::atomic<AppController*>>(this);
    alive_token_ = self;
    const bool hotkey_registered = engine->add_hotkey("ctrl+shift+e", [self] {
        if (AppController* app = self->load())
            emit app->toggle_requested();
    });
    hotkey_available_ = hotkey_registered || !engine->keyboard_available();
    if (!hotkey_available_)
        tray_icon->set_hotkey_available(false);
    engine->on_replacement_callback = [self](const std::string& shortcut,
                                             const std::string& replacement) {
        AppController* app = self->load();
        if (app && app->engine->config->get(settings::DISCRETE_NOTIFICATIONS))
            emit app->toast_requested(QString::fromStdString(shortcut),
                                      QString::fromStdString(replacement));
    };
    engine->on_undo_callback = [self](const std::string& shortcut, const std::string& replacement) {
        AppController* app = self->load();
        if (app && app->engine->config->get(settings::DISCRETE_NOTIFICATIONS))
            emit app->undo_toast_requested(QString::fromStdString(shortcut),
                                           QString::fromStdString(replacement));
    };
    // Shown even with discreet notifications off: without it, nothing would say why no
    // replacement comes.
    engine->on_notice_callback = [self](const std::string& text) {
        if (AppController* app = self->load())
            emit app->notice_requested(QString::fromStdString(text));
    };
}

AppController::~AppController() {
    alive_token_->store(nullptr);
    engine->on_replacement_callback = nullptr;
    engine->on_undo_callback = nullptr;
    engine->on_notice_callback = nullptr;
    delete main_window_.data();
    delete toast;
    delete tray_icon;
}

ToastOverlay* AppController::_toast() {
    if (!toast)
        toast = new ToastOverlay(Theme::get_colors(engine->config->get(settings::THEME)));
    return toast;
}

void AppController::start(const StartOptions& options) {
    keyboard_available_ = engine->keyboard_available();
    if (!keyboard_available_)
        tray_icon->show_state(TrayIcon::State::unavailable);  // `enabled` stays as stored
    else if (engine->config->get(settings::ENABLED))
        set_enabled(true);
    if (engine->config->get(settings::STARTUP))
        _upgrade_startup_entry();

    QTimer::singleShot(200, this, &AppController::check_first_run);
    QTimer::singleShot(2000, this, &AppController::check_updates);

    if (!options.minimized) {
        build_main_window()->show();  // the window system gives it the focus, or not
        return;
    }
    if (!TrayIcon::is_system_tray_available())
        _wait_for_tray(options.tray_wait_ms);  // at log-on, the panel may come a moment later
    QTimer::singleShot(SETTLE_MS, this, [this] {
        if (!main_window_ && give_back_memory)
            give_back_memory();
    });
}

void AppController::_wait_for_tray(int left_ms) {
    if (TrayIcon::is_system_tray_available() || main_window_)
        return;
    if (left_ms <= 0) {
        build_main_window()->showMinimized();  // hidden, it could not be brought back
        hide_main_window();                    // says why, once
        return;
    }
    QTimer::singleShot(TRAY_POLL_MS, this,
                       [this, left_ms] { _wait_for_tray(left_ms - TRAY_POLL_MS); });
}

// ---------------------------------------------------------------------------------------------

MainWindow* AppController::build_main_window() {
    release_timer_.stop();
    if (!main_window_)
        main_window_ = new MainWindow(this);
    return main_window_;
}

void AppController::open_main_window() {
    MainWindow* window = build_main_window();
    window->showNormal();
    window->raise();
    window->activateWindow();
}

void AppController::hide_main_window() {
    MainWindow* window = main_window_;
    if (!window)
        return;
    if (!TrayIcon::is_system_tray_available()) {
        // Hidden, the window could not be brought back: minimised, it stays in the task list.
        window->showMinimized();
        if (!no_tray_told_) {
            no_tray_told_ = true;
            console::print_line(
                "[Avertissement] Aucune zone de notification n'est disponible : la fenêtre est "
                "réduite au lieu d'être cachée.");
        }
        return;
    }
    window->hide();
    tray_icon->show_tray();
    // From the event loop: the handler that hid it (a button of its own) returns first.
    release_timer_.start(0);
}

void AppController::_release_main_window() {
    MainWindow* window = main_window_;
    if (!window || window->isVisible())
        return;
    if (has_open_window(window)) {
        release_timer_.start(RELEASE_RETRY_MS);
        return;
    }
    delete window;
    QPixmapCache::clear();  // the panel's images, which no widget shows any more
    if (give_back_memory)
        give_back_memory();
}

// ---------------------------------------------------------------------------------------------

void AppController::set_enabled(bool on) {
    if (!keyboard_available_ || on == enabled_)
        return;
    enabled_ = on;
    check_saved(engine->config->set(settings::ENABLED, on));

    if (engine->config->get(settings::NOTIFICATIONS)) {
        tray_icon->show_message(
            QStringLiteral("OrvaLume"),
            on ? QStringLiteral("Le remplacement est activé.")
               : QStringLiteral("Le remplacement est désactivé."),
            QIcon(theme::asset_path(theme::assets_dir(), QStringLiteral("logo.png"))), 2000);
    }
    if (on)
        engine->start();
    else
        engine->stop();
    tray_icon->show_state(on ? TrayIcon::State::on : TrayIcon::State::off);
    emit enabled_changed(on);
}

void AppController::check_saved(const SaveResult& result) {
    if (result.ok) {
        save_failure_told_ = false;
        return;
    }
    if (save_failure_told_)
        return;
    save_failure_told_ = true;
    // Shown once the handler has returned: the change it was making goes on (the new value
    // stays in memory), also when it runs from the hotkey or the tray.
    const QString path = engine->config->user_config_path;
    const QString reason = result.error;
    QTimer::singleShot(0, this, [this, path, reason] {
        dialog_hooks::show_config_write_failure(
            main_window_, Theme::get_colors(engine->config->get(settings::THEME)), path, reason);
    });
}

void AppController::_tell_statistics_failure(const QString& path, const QString& reason) {
    console::print_line("[Avertissement] Les statistiques n'ont pas pu être enregistrées dans " +
                        QDir::toNativeSeparators(path).toStdString() + " : " +
                        reason.toStdString());
    QTimer::singleShot(0, this, [this, path, reason] {
        dialog_hooks::show_statistics_write_failure(
            main_window_, Theme::get_colors(engine->config->get(settings::THEME)), path, reason);
    });
}

void AppController::_upgrade_startup_entry() {
    try {
        StartupManager manager;
        manager.upgrade_entry();
    } catch (const std::exception& e) {
        console::print_line(std::string("[Erreur Startup] : ") + e.what());
    }
}

void AppController::quit_app() {
    tray_icon->hide_tray();
    engine->statistics->save();
    engine->stop();
    exit_process_now(0);
}

// ---------------------------------------------------------------------------------------------
// The first-run wizard and the update check.

void AppController::check_first_run() {
    if (engine->config->get(settings::FIRST_RUN_DONE))
        return;
    // The first start always shows the control panel, behind the wizard.
    MainWindow* window = build_main_window();
    if (!window->isVisible())
        window->show();
    WelcomeWindow wizard(window, engine);
    wizard.exec();
}

void AppController::check_updates() {
    if (!engine->config->get(settings::FIRST_RUN_DONE))
        return;
    // The check belongs to this object, which lives as long as the program. The callback only
    // emits; the queued connection shows the notice from the event loop.
    const auto announce = [this](const QString& latest, const QString& url, const QString& notes) {
        emit update_available(latest, url, notes);
    };
    if (start_update_check) {
        start_update_check(this, announce);
        return;
    }
    const Updater updater(QString::fromLatin1(version::CURRENT_VERSION));
    updater.check_for_updates(this, announce);
}

void AppController::show_update_window(const QString& latest_version, const QString& download_url,
                                       const QString& release_notes) {
    // Over the control panel when it exists; alone otherwise (it is not built for this).
    UpdateWindow dialog(main_window_, engine, latest_version, download_url, release_notes);
    dialog.exec();
}
