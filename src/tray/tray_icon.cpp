#include "tray/tray_icon.h"

#include <QAction>
#include <QIcon>
#include <QPixmap>
#include <QStyle>

#include "core/engine.h"
#include "gui/main_window.h"
#include "gui/theme.h"

TrayIcon::TrayIcon(MainWindow* main_window_, OrvaLumeEngine* engine_)
    : main_window(main_window_), engine(engine_), assets_dir(theme::assets_dir()) {
    tray = new QSystemTrayIcon(main_window);

    const QPixmap logo(theme::asset_path(assets_dir, QStringLiteral("logo.png")));
    if (!logo.isNull())
        tray->setIcon(QIcon(logo));
    else
        tray->setIcon(main_window->style()->standardIcon(QStyle::SP_ComputerIcon));

    tray->setToolTip(QStringLiteral("OrvaLume"));
    QObject::connect(tray, &QSystemTrayIcon::activated, tray,
                     [this](QSystemTrayIcon::ActivationReason reason) { on_tray_activated(reason); });

    menu = std::make_unique<QMenu>();
    auto* open_action = new QAction(QStringLiteral("Ouvrir OrvaLume"), main_window);
    auto* toggle_action = new QAction(QStringLiteral("Activer / Désactiver"), main_window);
    auto* quit_action = new QAction(QStringLiteral("Quitter OrvaLume"), main_window);
    QObject::connect(open_action, &QAction::triggered, open_action, [this] { restore_window(); });
    QObject::connect(toggle_action, &QAction::triggered, toggle_action, [this] { toggle_state(); });
    QObject::connect(quit_action, &QAction::triggered, quit_action, [this] { quit_app(); });
    menu->addAction(open_action);
    menu->addSeparator();
    menu->addAction(toggle_action);
    menu->addSeparator();
    menu->addAction(quit_action);

    tray->setContextMenu(menu.get());
    tray->show();
}

TrayIcon::~TrayIcon() {
    // The icon outlives this controller (the main window deletes it); it must not keep the menu.
    if (tray)
        tray->setContextMenu(nullptr);
}

void TrayIcon::show_tray() { tray->show(); }

TrayIcon::MessagePresenter& TrayIcon::message_presenter() {
    static MessagePresenter presenter;
    return presenter;
}

void TrayIcon::show_message(const QString& title, const QString& text, const QIcon& icon, int msecs) {
    if (const MessagePresenter& presenter = message_presenter()) {
        presenter(title, text, icon, msecs);
        return;
    }
    tray->showMessage(title, text, icon, msecs);
}

void TrayIcon::on_tray_activated(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::DoubleClick)
        restore_window();
}

void TrayIcon::restore_window() {
    main_window->showNormal();
    main_window->activateWindow();
}

void TrayIcon::toggle_state() { main_window->switch_->setChecked(!main_window->switch_->isChecked()); }

void TrayIcon::quit_app() {
    tray->hide();
    engine->stop();
    exit_process_now(0);
}
