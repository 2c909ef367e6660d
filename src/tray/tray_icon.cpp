#include "tray/tray_icon.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImageReader>
#include <QPixmap>
#include <QStyle>

#include "config/paths.h"

namespace {

const QString TOOLTIP_ON = QStringLiteral("OrvaLume");
const QString TOOLTIP_OFF = QStringLiteral("OrvaLume — désactivé");
const QString TOOLTIP_UNAVAILABLE = QStringLiteral("OrvaLume — indisponible");
const QString TOOLTIP_HOTKEY_TAKEN = QStringLiteral("Raccourci Ctrl + Maj + E indisponible");

// `icon` in the greyed look the style gives disabled icons.
QIcon greyed(const QIcon& icon) {
    QIcon out;
    for (int size : {16, 22, 24, 32, 48, 64})
        out.addPixmap(icon.pixmap(size, size, QIcon::Disabled));
    return out;
}

// A PNG file, read by the built-in reader alone: left to find the format itself, the reader
// loads every image plugin there is (JPEG, GIF, SVG, ...) to ask it, which costs a program with
// no window more memory than its icon.
QPixmap read_png(const QString& path) {
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

}  // namespace

TrayIcon::TrayIcon(QObject* parent)
    : QObject(parent), assets_dir(QDir::toNativeSeparators(paths::assets_dir())) {
    tray = new QSystemTrayIcon(this);

    // The logo, and its variant rendered for the off state (tools/render_assets.sh). Without
    // the logo the style's computer icon keeps the program reachable; without the variant the
    // style greys the logo itself.
    const QPixmap logo = read_png(paths::asset_path(QStringLiteral("logo.png")));
    const QPixmap logo_off = read_png(paths::asset_path(QStringLiteral("logo_off.png")));
    if (!logo.isNull()) {
        icon_on_ = QIcon(logo);
        icon_off_ = logo_off.isNull() ? greyed(icon_on_) : QIcon(logo_off);
    } else {
        icon_on_ = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
        icon_off_ = greyed(icon_on_);
    }
    tray->setIcon(icon_off_);
    tray->setToolTip(TOOLTIP_OFF);
    QObject::connect(tray, &QSystemTrayIcon::activated, this, &TrayIcon::on_tray_activated);

    menu = std::make_unique<QMenu>();
    auto* open_action = new QAction(QStringLiteral("Ouvrir OrvaLume"), this);
    toggle_action = new QAction(QStringLiteral("Activer / Désactiver"), this);
    auto* quit_action = new QAction(QStringLiteral("Quitter OrvaLume"), this);
    QObject::connect(open_action, &QAction::triggered, this, &TrayIcon::restore_window);
    QObject::connect(toggle_action, &QAction::triggered, this, &TrayIcon::toggle_state);
    QObject::connect(quit_action, &QAction::triggered, this, &TrayIcon::quit_app);
    menu->addAction(open_action);
    menu->addSeparator();
    menu->addAction(toggle_action);
    menu->addSeparator();
    menu->addAction(quit_action);

    tray->setContextMenu(menu.get());
    tray->show();
}

TrayIcon::~TrayIcon() {
    // The menu (a member) goes before the icon (a child); the icon must not keep it.
    if (tray)
        tray->setContextMenu(nullptr);
}

void TrayIcon::show_tray() { tray->show(); }

void TrayIcon::hide_tray() { tray->hide(); }

void TrayIcon::show_state(State state) {
    state_ = state;
    tray->setIcon(state == State::on ? icon_on_ : icon_off_);
    _show_tooltip();
    toggle_action->setEnabled(state != State::unavailable);
}

void TrayIcon::set_hotkey_available(bool available) {
    hotkey_available_ = available;
    _show_tooltip();
}

void TrayIcon::_show_tooltip() {
    const QString state = state_ == State::on    ? TOOLTIP_ON
                          : state_ == State::off ? TOOLTIP_OFF
                                                 : TOOLTIP_UNAVAILABLE;
    // Where no hook works the hotkey cannot either; the state says enough then.
    const bool tell_hotkey = !hotkey_available_ && state_ != State::unavailable;
    tray->setToolTip(tell_hotkey ? state + QLatin1Char('\n') + TOOLTIP_HOTKEY_TAKEN : state);
}

TrayIcon::MessagePresenter& TrayIcon::message_presenter() {
    static MessagePresenter presenter;
    return presenter;
}

std::function<bool()>& TrayIcon::availability_check() {
    static std::function<bool()> check;
    return check;
}

bool TrayIcon::is_system_tray_available() {
    if (const auto& check = availability_check())
        return check();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::show_message(const QString& title, const QString& text, const QIcon& icon,
                            int msecs) {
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

void TrayIcon::restore_window() { emit open_requested(); }

void TrayIcon::toggle_state() { emit toggle_requested(); }

void TrayIcon::quit_app() { emit quit_requested(); }
