#include "gui/settings_window.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>
#include <QVariant>

#include <exception>
#include <string>

#include "app/command_line.h"
#include "base/console.h"
#include "core/engine.h"
#include "gui/components.h"
#include "gui/dialog_hooks.h"
#include "gui/edition.h"
#include "gui/excluded_apps_window.h"
#include "gui/focus_ring.h"
#include "gui/main_window.h"
#include "gui/shortcuts_window.h"
#include "tray/tray_icon.h"

SettingsWindow::SettingsWindow(MainWindow* parent, OrvaLumeEngine* engine_)
    : QDialog(parent),
      main_window(parent),
      engine(engine_),
      startup_mgr(std::make_unique<StartupManager>()),
      assets_dir(theme::assets_dir()) {
    colors = Theme::get_colors(engine->config->get(settings::THEME));
    setWindowTitle(QStringLiteral("Paramètres"));
    setFixedSize(520, 600);
    setStyleSheet(theme::dialog_base_style(colors, theme::label_rule_text_main(colors)));
    theme::set_window_icon(this, assets_dir, QStringLiteral("icons/settings.ico"));
    build_ui();
    focus_ring::install(this, colors);
}

SettingsWindow::~SettingsWindow() = default;

bool SettingsWindow::open(MainWindow* parent, OrvaLumeEngine* engine) {
    std::unique_ptr<SettingsWindow> dialog;
    try {
        dialog = std::make_unique<SettingsWindow>(parent, engine);
    } catch (const std::exception& e) {
        console::print_line(std::string("[Erreur Startup] : ") + e.what());
        return false;
    }
    dialog->exec();
    return true;
}

void SettingsWindow::build_ui() {
    const ConfigManager& config = *engine->config;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 25, 30, 20);

    const QString radio_look = theme::radio_style(colors, 14, 8, 13, false);
    const QString row_label_look = QStringLiteral("color: %1; font-size: 13px; font-weight: bold;")
                                       .arg(colors.value(QStringLiteral("text_main")));
    auto make_check = [&](const QString& text) {
        auto* box = new QCheckBox(text);
        apply_checkbox_style(box, assets_dir, colors);
        return box;
    };
    auto make_radio = [&](const QString& text) {
        auto* radio = new QRadioButton(text);
        radio->setCursor(Qt::PointingHandCursor);
        radio->setStyleSheet(radio_look);
        return radio;
    };
    // The look rows share one grid, so that their radio buttons stand in columns.
    auto* look_grid = new QGridLayout;
    look_grid->setHorizontalSpacing(14);
    look_grid->setVerticalSpacing(8);
    look_grid->setColumnStretch(4, 1);
    auto make_row = [&](const QString& label, std::initializer_list<QRadioButton*> radios) {
        const int row = look_grid->rowCount();
        auto* lbl = new QLabel(label);
        lbl->setStyleSheet(row_label_look);
        look_grid->addWidget(lbl, row, 0);
        int column = 1;
        for (QRadioButton* r : radios) {
            // Each radio says which row it belongs to ("Thème : Sombre").
            r->setAccessibleName(r->text());
            r->setAccessibleDescription(label.chopped(2));
            look_grid->addWidget(r, row, column++);
        }
    };
    auto make_group = [&](std::initializer_list<QRadioButton*> radios) {
        auto* group = new QButtonGroup(this);
        group->setExclusive(true);
        for (QRadioButton* r : radios)
            group->addButton(r);
        return group;
    };

    layout->addWidget(theme::make_section_caption(QStringLiteral("GÉNÉRAL"), colors));
    chk_startup = make_check(edition::startup_text());
    chk_startup->setChecked(config.get(settings::STARTUP));
    layout->addWidget(chk_startup);
    chk_tray = make_check(QStringLiteral("Réduire dans la barre système"));
    chk_tray->setChecked(config.get(settings::MINIMIZE_TO_TRAY));
    layout->addWidget(chk_tray);
    layout->addSpacing(15);

    layout->addWidget(theme::make_section_caption(QStringLiteral("AFFICHAGE"), colors));
    layout->addLayout(look_grid);
    radio_simple = make_radio(QStringLiteral("Simplifiée"));
    radio_standard = make_radio(QStringLiteral("Standard"));
    radio_advanced = make_radio(QStringLiteral("Avancée"));
    group_level = make_group({radio_simple, radio_standard, radio_advanced});
    make_row(QStringLiteral("Niveau de détail :"), {radio_simple, radio_standard, radio_advanced});
    const QString ui_mode = config.get(settings::UI_MODE);
    (ui_mode == QLatin1String("simple")     ? radio_simple
     : ui_mode == QLatin1String("advanced") ? radio_advanced
                                            : radio_standard)
        ->setChecked(true);

    radio_light = make_radio(QStringLiteral("Clair"));
    radio_dark = make_radio(QStringLiteral("Sombre"));
    group_theme = make_group({radio_light, radio_dark});
    make_row(QStringLiteral("Thème :"), {radio_light, radio_dark});
    const QString theme_value = config.get(settings::THEME);
    (theme_value == QLatin1String("dark") ? radio_dark : radio_light)->setChecked(true);

    radio_help_small = make_radio(QStringLiteral("Compacte"));
    radio_help_med = make_radio(QStringLiteral("Moyenne"));
    radio_help_large = make_radio(QStringLiteral("Étendue"));
    group_help = make_group({radio_help_small, radio_help_med, radio_help_large});
    make_row(QStringLiteral("Taille de l'antisèche :"),
             {radio_help_small, radio_help_med, radio_help_large});
    const QString help_size = config.get(settings::HELP_SIZE);
    (help_size == QLatin1String("small")   ? radio_help_small
     : help_size == QLatin1String("large") ? radio_help_large
                                           : radio_help_med)
        ->setChecked(true);
    layout->addSpacing(15);

    layout->addWidget(theme::make_section_caption(QStringLiteral("RETOUR UTILISATEUR"), colors));
    chk_notif = make_check(QStringLiteral("Notification système à l'activation/désactivation"));
    chk_notif->setChecked(config.get(settings::NOTIFICATIONS));
    layout->addWidget(chk_notif);
    chk_discrete = make_check(
        QStringLiteral("Notifications discrètes pendant la frappe (Mode apprentissage)"));
    chk_discrete->setChecked(config.get(settings::DISCRETE_NOTIFICATIONS));
    layout->addWidget(chk_discrete);
    layout->addSpacing(15);

    layout->addWidget(theme::make_section_caption(QStringLiteral("PENDANT LA FRAPPE"), colors));
    chk_undo = make_check(QStringLiteral("Retour arrière juste après un remplacement : l'annuler"));
    chk_undo->setChecked(config.get(settings::UNDO_WITH_BACKSPACE));
    layout->addWidget(chk_undo);
    auto* excluded_row = new QHBoxLayout;
    auto* excluded_label = new QLabel(QStringLiteral("Applications sans remplacement :"));
    excluded_label->setStyleSheet(row_label_look);
    excluded_row->addWidget(excluded_label);
    excluded_row->addSpacing(10);
    btn_excluded = new QPushButton;
    btn_excluded->setCursor(Qt::PointingHandCursor);
    btn_excluded->setAccessibleDescription(
        QStringLiteral("Applications sans remplacement : ouvre la liste pour la modifier"));
    btn_excluded->setStyleSheet(theme::secondary_button_style(colors));
    excluded_row->addWidget(btn_excluded);
    excluded_row->addStretch();
    layout->addLayout(excluded_row);
    excluded_apps = config.get(settings::EXCLUDED_APPS);
    _show_excluded_count();
    auto* shortcuts_row = new QHBoxLayout;
    auto* shortcuts_label = new QLabel(QStringLiteral("Mes raccourcis :"));
    shortcuts_label->setStyleSheet(row_label_look);
    shortcuts_row->addWidget(shortcuts_label);
    shortcuts_row->addSpacing(10);
    btn_shortcuts = new QPushButton;
    btn_shortcuts->setCursor(Qt::PointingHandCursor);
    btn_shortcuts->setStyleSheet(theme::secondary_button_style(colors));
    btn_shortcuts->setAccessibleName(QStringLiteral("Ouvrir mes raccourcis"));
    btn_shortcuts->setAccessibleDescription(
        QStringLiteral("Vos propres raccourcis : ouvre la liste pour la modifier"));
    shortcuts_label->setBuddy(btn_shortcuts);
    shortcuts_row->addWidget(btn_shortcuts);
    shortcuts_row->addStretch();
    layout->addLayout(shortcuts_row);
    _show_shortcuts_count();
    layout->addSpacing(15);

    layout->addWidget(theme::make_section_caption(QStringLiteral("STATISTIQUES"), colors));
    auto* statistics_row = new QHBoxLayout;
    chk_statistics = make_check(QStringLiteral("Compter les mots corrigés"));
    chk_statistics->setChecked(config.get(settings::STATISTICS));
    statistics_row->addWidget(chk_statistics);
    statistics_row->addStretch();
    btn_clear_statistics = new QPushButton(QStringLiteral("Effacer les statistiques"));
    btn_clear_statistics->setCursor(Qt::PointingHandCursor);
    btn_clear_statistics->setStyleSheet(theme::secondary_button_style(colors));
    btn_clear_statistics->setAccessibleDescription(
        QStringLiteral("Remet à zéro les compteurs de mots corrigés, après confirmation"));
    statistics_row->addWidget(btn_clear_statistics);
    layout->addLayout(statistics_row);
    layout->addStretch();

    auto* bottom = new QHBoxLayout;
    btn_reset = new QPushButton(QStringLiteral("Réinitialiser"));
    btn_reset->setCursor(Qt::PointingHandCursor);
    btn_reset->setStyleSheet(theme::secondary_button_style(colors));
    btn_save = new QPushButton(QStringLiteral("Enregistrer et fermer"));
    btn_save->setCursor(Qt::PointingHandCursor);
    btn_save->setStyleSheet(theme::main_button_style(colors));
    bottom->addWidget(btn_reset);
    bottom->addStretch();
    bottom->addWidget(btn_save);
    layout->addLayout(bottom);

    btn_reset->setAccessibleDescription(
        QStringLiteral("Remet tous les paramètres à leur valeur d'origine, après confirmation"));
    // Enter saves, from wherever the focus is; Escape closes without saving.
    btn_reset->setAutoDefault(false);
    btn_excluded->setAutoDefault(false);
    btn_clear_statistics->setAutoDefault(false);
    btn_shortcuts->setAutoDefault(false);
    btn_save->setDefault(true);
    connect(btn_reset, &QPushButton::clicked, this, &SettingsWindow::reset_config);
    connect(btn_clear_statistics, &QPushButton::clicked, this, &SettingsWindow::clear_statistics);
    connect(btn_save, &QPushButton::clicked, this, &SettingsWindow::save_and_close);
    connect(btn_excluded, &QPushButton::clicked, this, &SettingsWindow::open_excluded_apps);
    connect(btn_shortcuts, &QPushButton::clicked, this, &SettingsWindow::open_shortcuts);
}

void SettingsWindow::_show_excluded_count() {
    const std::size_t count = excluded_apps.size();
    btn_excluded->setText(count == 0 ? QStringLiteral("Aucune : gérer la liste…")
                          : count == 1
                              ? QStringLiteral("1 application : gérer la liste…")
                              : QStringLiteral("%1 applications : gérer la liste…").arg(count));
}

void SettingsWindow::_show_shortcuts_count() {
    const std::size_t count = engine->config->get(settings::CUSTOM_SHORTCUTS).size();
    btn_shortcuts->setText(count == 0 ? QStringLiteral("Aucun : en ajouter…")
                           : count == 1
                               ? QStringLiteral("1 raccourci : gérer la liste…")
                               : QStringLiteral("%1 raccourcis : gérer la liste…").arg(count));
}

void SettingsWindow::open_shortcuts() {
    ShortcutsWindow dialog(this, engine);
    dialog_hooks::exec_dialog(dialog);
    _show_shortcuts_count();
}

void SettingsWindow::open_excluded_apps() {
    ExcludedAppsWindow dialog(this, engine, excluded_apps);
    if (dialog_hooks::exec_dialog(dialog) != QDialog::Accepted)
        return;
    excluded_apps = dialog.names();
    _show_excluded_count();
}

bool SettingsWindow::check_write(bool ok, const QString& reason) {
    if (!ok)
        dialog_hooks::show_config_write_failure(this, colors, engine->config->user_config_path,
                                                reason);
    return ok;
}

void SettingsWindow::save_and_close() {
    ConfigManager& config = *engine->config;
    auto written = [&](const SaveResult& r) { return check_write(r.ok, r.error); };
    const bool startup = chk_startup->isChecked();
    if (!written(config.set(settings::STARTUP, startup)))
        return;
    if (!written(config.set(settings::MINIMIZE_TO_TRAY, chk_tray->isChecked())))
        return;
    if (!written(config.set(settings::NOTIFICATIONS, chk_notif->isChecked())))
        return;
    if (!written(config.set(settings::DISCRETE_NOTIFICATIONS, chk_discrete->isChecked())))
        return;
    const QString help = radio_help_small->isChecked()   ? QStringLiteral("small")
                         : radio_help_large->isChecked() ? QStringLiteral("large")
                                                         : QStringLiteral("medium");
    if (!written(config.set(settings::HELP_SIZE, help)))
        return;

    const QString new_level = radio_simple->isChecked()     ? QStringLiteral("simple")
                              : radio_advanced->isChecked() ? QStringLiteral("advanced")
                                                            : QStringLiteral("standard");
    const QString new_theme =
        radio_dark->isChecked() ? QStringLiteral("dark") : QStringLiteral("light");
    const QString old_level = config.get(settings::UI_MODE);
    const QString old_theme = config.get(settings::THEME);
    if (!written(config.set(settings::UI_MODE, new_level)))
        return;
    if (!written(config.set(settings::THEME, new_theme)))
        return;
    if (!written(config.set(settings::UNDO_WITH_BACKSPACE, chk_undo->isChecked())))
        return;
    if (!written(config.set(settings::EXCLUDED_APPS, excluded_apps)))
        return;
    if (!written(config.set(settings::STATISTICS, chk_statistics->isChecked())))
        return;

    startup_mgr->set_startup(startup);
    if (main_window)
        main_window->mirror_startup(startup);
    accept();

    if (new_level != old_level || new_theme != old_theme) {
        QMessageBox box(main_window);
        box.setWindowTitle(QStringLiteral("Redémarrage requis"));
        box.setText(
            QStringLiteral("L'apparence d'OrvaLume a été modifiée.\n"
                           "Voulez-vous redémarrer l'application maintenant ?"));
        box.setIcon(QMessageBox::Information);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.button(QMessageBox::Yes)->setText(QStringLiteral("Redémarrer"));
        box.button(QMessageBox::No)->setText(QStringLiteral("Plus tard"));
        // Built after the save, so in the look just chosen, as every window built from now on.
        theme::style_message_box(box, Theme::get_colors(new_theme));
        if (dialog_hooks::exec_message_box(box) == QMessageBox::Yes)
            restart_app();
    }
}

std::pair<QString, QStringList> SettingsWindow::restart_command() {
    // The entry point keeps the command line as it was given (Qt removes the options it
    // consumes from arguments()).
    const QVariant original = qApp ? qApp->property(ORIGINAL_ARGUMENTS_PROPERTY) : QVariant();
    const QStringList args =
        original.isValid() ? original.toStringList() : QCoreApplication::arguments();
    // The restart comes from the open control panel: it shows it again, also after a start at
    // log-on, hidden in the tray.
    QStringList rest = args.mid(1);
    rest.removeIf(
        [](const QString& argument) { return command_line::is_minimized_option(argument); });
    if (paths::build_mode() == paths::Mode::Packaged || args.isEmpty())
        return {QCoreApplication::applicationFilePath(), rest};
    return {args.first(), rest};
}

void SettingsWindow::restart_app() {
    // The tray icon goes first, as on the other ways out: on Windows the icon of a process that
    // ended without hiding it stays in the notification area beside the new instance's.
    if (main_window && main_window->tray_icon)
        main_window->tray_icon->hide_tray();
    OrvaLumeEngine* running = main_window ? main_window->engine : engine;
    running->statistics->save();
    running->stop();
    const auto [program, arguments] = restart_command();
    dialog_hooks::start_detached(program, arguments);
    dialog_hooks::exit_process(0);
}

void SettingsWindow::clear_statistics() {
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("Effacer les statistiques"));
    box.setText(QStringLiteral("Effacer toutes les statistiques ?"));
    box.setInformativeText(
        QStringLiteral("Les compteurs de mots corrigés repartent de zéro. Cette action est "
                       "définitive."));
    box.setIcon(QMessageBox::Question);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::Cancel);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Effacer"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("Annuler"));
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    theme::style_message_box(box, colors);
    if (dialog_hooks::exec_message_box(box) != QMessageBox::Yes)
        return;
    const SaveResult r = engine->statistics->clear();
    if (!r.ok)
        dialog_hooks::show_statistics_write_failure(this, colors, engine->statistics->path(),
                                                    r.error);
}

bool SettingsWindow::_confirm_reset() {
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("Réinitialiser les paramètres"));
    box.setText(
        QStringLiteral("Remettre tous les paramètres d'OrvaLume à leur valeur d'origine ?"));
    box.setInformativeText(QStringLiteral(
        "Seront perdus : la langue et la disposition du clavier choisies, l'apparence, les "
        "notifications, le lancement au démarrage et votre liste d'applications sans "
        "remplacement. L'assistant de bienvenue s'ouvrira au prochain démarrage."));
    box.setIcon(QMessageBox::Warning);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::Cancel);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Réinitialiser"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("Annuler"));
    // Nothing is lost by a hasty Enter.
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    theme::style_message_box(box, colors);
    return dialog_hooks::exec_message_box(box) == QMessageBox::Yes;
}

void SettingsWindow::reset_config() {
    if (!_confirm_reset())
        return;
    engine->config->replace_config(ConfigMap::object());
    const SaveResult r = engine->config->save_config();
    if (!check_write(r.ok, r.error))
        return;
    accept();
}
