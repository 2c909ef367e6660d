// The main window's painted background and its three layouts (simple, standard, advanced).
#include "gui/main_window.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QLinearGradient>
#include <QPainter>

#include "core/engine.h"
#include "gui/edition.h"
#include "gui/focus_ring.h"
#include "gui/main_window_texts.h"
#include "gui/statistics_box.h"

namespace {

const QString TITLE_TEXT = QStringLiteral("OrvaLume");
const QString SUBTITLE_TEXT = QStringLiteral("Votre assistant de saisie multilingue");
using main_window_texts::HOTKEY_TEXT;
const QString FOOTER_TEXT = QStringLiteral(
    "ℹ️ OrvaLume fonctionne dans tous vos logiciels : Word, Chrome, LibreOffice, Google Docs, "
    "etc.");

QFrame* make_line(QFrame::Shape shape, const Palette& colors) {
    auto* line = new QFrame;
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(colors.value("border")));
    return line;
}

QIcon icon_or_empty(const QString& path) {
    const QPixmap pixmap(path);
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

// The bottom row's link-like buttons: no border, bold 13 px text in `text_color`,
// `primary_text` under the mouse, transparent, pointing-hand cursor; an icon from the assets
// when given. `name` is what a screen reader says (the text without its leading blank).
QPushButton* make_link_button(const QString& text, const QString& icon_path, const Palette& colors,
                              const QString& text_color, const QString& description) {
    auto* button = new QPushButton(text);
    if (!icon_path.isEmpty())
        button->setIcon(icon_or_empty(icon_path));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; font-weight: bold; color: "
                                         "%1; font-size: 13px; background: transparent;"
                                         " padding: 2px 4px; }"
                                         " QPushButton:hover { color: %2; }")
                              .arg(colors.value(text_color), colors.value("primary_text")));
    button->setCursor(Qt::PointingHandCursor);
    button->setAccessibleName(text.trimmed());
    button->setAccessibleDescription(description);
    button->setProperty(focus_ring::RADIUS_PROPERTY, 6);
    return button;
}

// The advanced layout's line under "Mes raccourcis…": what the user made of the shortcuts.
QString shortcuts_summary(const ConfigManager& config) {
    const std::size_t own = config.get(settings::CUSTOM_SHORTCUTS).size();
    const std::size_t off = config.get(settings::DISABLED_SHORTCUTS).size();
    const std::vector<std::string> extra = config.get(settings::EXTRA_LANGUAGES);
    QStringList parts;
    parts << (own == 0   ? QStringLiteral("Aucun raccourci à vous")
              : own == 1 ? QStringLiteral("1 raccourci à vous")
                         : QStringLiteral("%1 raccourcis à vous").arg(own));
    if (off != 0)
        parts << (off == 1 ? QStringLiteral("1 désactivé")
                           : QStringLiteral("%1 désactivés").arg(off));
    QStringList names;
    for (const std::string& name : extra)
        names << QString::fromStdString(name);
    parts << (names.isEmpty()
                  ? QStringLiteral("aucune langue en plus")
                  : QStringLiteral("en plus : %1").arg(names.join(QStringLiteral(", "))));
    return parts.join(QStringLiteral(" · "));
}

// The on/off switch with what a screen reader says of it (its state is the check box's).
ToggleSwitch* make_switch(const Palette& colors) {
    auto* toggle = new ToggleSwitch(colors);
    toggle->setAccessibleName(QStringLiteral("Remplacement des raccourcis"));
    toggle->setAccessibleDescription(
        QStringLiteral("Active ou désactive les remplacements ; raccourci Ctrl + Maj + E"));
    return toggle;
}

void name_language_combo(QComboBox* combo) {
    combo->setAccessibleName(QStringLiteral("Langue active"));
    combo->setAccessibleDescription(
        QStringLiteral("La langue dont les raccourcis sont remplacés pendant la frappe"));
}

const QString HELP_DESCRIPTION =
    QStringLiteral("Ouvre l'antisèche des raccourcis de la langue active");
const QString SETTINGS_DESCRIPTION = QStringLiteral("Ouvre les paramètres d'OrvaLume");
const QString REDUCE_DESCRIPTION =
    QStringLiteral("Cache la fenêtre ; OrvaLume continue dans la barre système");

}  // namespace
using main_window_texts::STATUS_OFF;
using main_window_texts::status_style;
using main_window_texts::SUBTEXT_OFF;

// ---------------------------------------------------------------------------------------------

MainBackgroundWidget::MainBackgroundWidget(const QString& bg_color_, QWidget* parent)
    : QWidget(parent), bg_color(bg_color_) {}

void MainBackgroundWidget::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, width(), 150);
    gradient.setColorAt(0, QColor(QString::fromLatin1(main_window_texts::HEADER_FROM)));
    gradient.setColorAt(1, QColor(QString::fromLatin1(main_window_texts::HEADER_TO)));
    painter.fillRect(QRect(0, 0, width(), 150), gradient);
    painter.fillRect(QRect(0, 150, width(), height() - 150), QColor(bg_color));
}

// ---------------------------------------------------------------------------------------------

void MainWindow::build_ui() {
    const bool simple = ui_mode == QLatin1String("simple");
    main_layout = new QVBoxLayout(bg_widget);
    if (simple)
        main_layout->setContentsMargins(20, 20, 20, 10);
    else
        main_layout->setContentsMargins(35, 20, 35, 10);

    auto* header = new QVBoxLayout;
    header->setSpacing(0);
    auto* title = new QLabel(TITLE_TEXT);
    title->setStyleSheet(QStringLiteral(
        "color: white; font-size: 32px; font-weight: bold; background: transparent;"));
    header->addWidget(title, 0, Qt::AlignHCenter);
    auto* subtitle = new QLabel(SUBTITLE_TEXT);
    subtitle->setStyleSheet(QStringLiteral("color: %1; font-size: 15px; background: transparent;")
                                .arg(QLatin1String(main_window_texts::HEADER_SUBTITLE)));
    header->addWidget(subtitle, 0, Qt::AlignHCenter);
    main_layout->addLayout(header);

    if (simple)
        build_simple_ui();
    else
        build_standard_advanced_ui(ui_mode == QLatin1String("advanced"));
}

void MainWindow::make_card(int height) {
    card = new QFrame;
    card->setObjectName(QStringLiteral("MainCard"));
    card->setFixedHeight(height);
    card->setStyleSheet(
        QStringLiteral("QFrame#MainCard { background-color: %1; border-radius: 15px;"
                       " border: 1px solid %2; }")
            .arg(colors.value("bg_card"), colors.value("border")));
    if (theme_name == QLatin1String("light")) {
        auto* shadow = new QGraphicsDropShadowEffect(card);
        shadow->setBlurRadius(25);
        shadow->setColor(QColor(0, 0, 0, 15));
        shadow->setOffset(0, 8);
        card->setGraphicsEffect(shadow);
    }
}

void MainWindow::select_configured_language() {
    const QString language = engine->config->get(settings::LANGUAGE);
    const int index = lang_combo->findText(language);
    if (index >= 0)
        lang_combo->setCurrentIndex(index);
}

void MainWindow::build_simple_ui() {
    make_card(275 + (x11_only_ ? main_window_texts::SIMPLE_NOTE_PX : 0));
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(20, 15, 20, 15);
    card_layout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    auto* state_box = new QVBoxLayout;
    state_box->setSpacing(5);
    switch_ = make_switch(colors);
    connect(switch_, &QCheckBox::toggled, this, &MainWindow::toggle_engine);
    state_box->addWidget(switch_, 0, Qt::AlignHCenter);
    status_label = new QLabel(STATUS_OFF);
    status_label->setStyleSheet(status_style(colors.value("text_secondary")));
    state_box->addWidget(status_label, 0, Qt::AlignHCenter);
    if (x11_only_) {
        session_note = new QLabel(main_window_texts::X11_ONLY_TEXT);
        session_note->setToolTip(main_window_texts::X11_ONLY_TIP);
        session_note->setStyleSheet(
            QStringLiteral("color: %1; font-size: 11px;").arg(colors.value("text_secondary")));
        state_box->addWidget(session_note, 0, Qt::AlignHCenter);
    }
    hotkey_label = new QLabel(HOTKEY_TEXT);
    hotkey_label->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; font-weight: bold;")
                                    .arg(colors.value("primary_text")));
    state_box->addWidget(hotkey_label, 0, Qt::AlignHCenter);
    card_layout->addLayout(state_box);

    card_layout->addSpacing(8);
    QLabel* lang_caption = theme::make_section_caption(QStringLiteral("LANGUE ACTIVE"), colors);
    card_layout->addWidget(lang_caption, 0, Qt::AlignHCenter);
    lang_combo = create_language_combo(assets_dir, colors, 45, 250);
    name_language_combo(lang_combo);
    lang_caption->setBuddy(lang_combo);  // the combo's label for screen readers
    refresh_language_combo();            // personal languages, then the configured one
    connect(lang_combo, &QComboBox::currentTextChanged, this, &MainWindow::change_language);
    card_layout->addWidget(lang_combo, 0, Qt::AlignHCenter);

    card_layout->addSpacing(15);
    btn_help = new QPushButton(QStringLiteral("  Raccourcis"));
    btn_help->setIcon(
        icon_or_empty(theme::asset_path(assets_dir, QStringLiteral("icons/book.png"))));
    btn_help->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border: "
                                           "1px solid %3; border-radius: 10px;"
                                           " font-size: 14px; font-weight: bold; }"
                                           " QPushButton:hover { background-color: %4; }")
                                .arg(colors.value("bg_hover"), colors.value("text_main"),
                                     colors.value("control_border"),
                                     theme::secondary_hover(colors)));
    btn_help->setAccessibleName(QStringLiteral("Raccourcis"));
    btn_help->setAccessibleDescription(HELP_DESCRIPTION);
    btn_help->setCursor(Qt::PointingHandCursor);
    btn_help->setFixedSize(250, 45);
    connect(btn_help, &QPushButton::clicked, this, &MainWindow::open_help_window);
    card_layout->addWidget(btn_help, 0, Qt::AlignHCenter);

    main_layout->addWidget(card);
    main_layout->addStretch();

    auto* bottom = new QHBoxLayout;
    btn_settings =
        make_link_button(QStringLiteral(" Paramètres"),
                         theme::asset_path(assets_dir, QStringLiteral("icons/settings.png")),
                         colors, QStringLiteral("text_secondary"), SETTINGS_DESCRIPTION);
    connect(btn_settings, &QPushButton::clicked, this, &MainWindow::open_settings);
    bottom->addWidget(btn_settings);
    bottom->addStretch();
    btn_reduce = make_link_button(QStringLiteral(" Réduire"), QString(), colors,
                                  QStringLiteral("text_secondary"), REDUCE_DESCRIPTION);
    connect(btn_reduce, &QPushButton::clicked, this, &MainWindow::hide_to_tray);
    bottom->addWidget(btn_reduce);
    main_layout->addLayout(bottom);
}

void MainWindow::build_standard_advanced_ui(bool is_advanced) {
    make_card(is_advanced ? 395 : 245);
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(0, 0, 0, 0);

    auto* top = new QWidget;
    auto* top_layout = new QHBoxLayout(top);
    top_layout->setContentsMargins(30, 20, 30, 20);
    top_layout->setSpacing(30);

    // Column 1: the on/off state.
    auto* col1 = new QWidget;
    col1->setFixedWidth(180);
    auto* col1_layout = new QVBoxLayout(col1);
    col1_layout->setContentsMargins(0, 0, 0, 0);
    auto* state_caption = theme::make_section_caption(QStringLiteral("ÉTAT DU LOGICIEL"), colors);
    // Centred across the column only: on top, level with the other two captions of the row.
    state_caption->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    col1_layout->addWidget(state_caption);
    col1_layout->addSpacing(10);
    switch_ = make_switch(colors);
    connect(switch_, &QCheckBox::toggled, this, &MainWindow::toggle_engine);
    col1_layout->addWidget(switch_, 0, Qt::AlignHCenter);
    col1_layout->addSpacing(10);
    status_label = new QLabel(STATUS_OFF);
    status_label->setFixedSize(180, 25);
    status_label->setAlignment(Qt::AlignCenter);
    status_label->setStyleSheet(status_style(colors.value("text_secondary")));
    col1_layout->addWidget(status_label);
    status_subtext = new QLabel(SUBTEXT_OFF);
    // Two lines in a Wayland session, where the state says which applications it covers.
    status_subtext->setFixedSize(180, x11_only_ ? 34 : 20);
    status_subtext->setWordWrap(x11_only_);
    status_subtext->setAlignment(Qt::AlignCenter);
    status_subtext->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(colors.value("text_secondary")));
    col1_layout->addWidget(status_subtext);
    hotkey_label = new QLabel(HOTKEY_TEXT);
    hotkey_label->setFixedSize(180, 20);
    hotkey_label->setAlignment(Qt::AlignCenter);
    hotkey_label->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; font-weight: bold;")
                                    .arg(colors.value("primary_text")));
    col1_layout->addWidget(hotkey_label);
    top_layout->addWidget(col1);

    top_layout->addWidget(make_line(QFrame::VLine, colors));

    // Column 2: language and keyboard layout.
    auto* col2 = new QVBoxLayout;
    auto* row = new QHBoxLayout;
    row->setSpacing(25);

    auto* lang_box = new QVBoxLayout;
    QLabel* lang_caption = theme::make_section_caption(QStringLiteral("LANGUE ACTIVE"), colors);
    lang_box->addWidget(lang_caption);
    lang_combo = create_language_combo(assets_dir, colors, 38, 160);
    name_language_combo(lang_combo);
    lang_caption->setBuddy(lang_combo);  // the combo's label for screen readers
    refresh_language_combo();            // personal languages, then the configured one
    connect(lang_combo, &QComboBox::currentTextChanged, this, &MainWindow::change_language);
    lang_box->addWidget(lang_combo);
    lang_box->addStretch();
    row->addLayout(lang_box);

    auto* row_line = make_line(QFrame::VLine, colors);
    row_line->setFixedHeight(45);
    row->addWidget(row_line, 0, Qt::AlignVCenter);

    auto* layout_box = new QVBoxLayout;
    layout_box->addWidget(
        theme::make_section_caption(QStringLiteral("DISPOSITION CLAVIER"), colors));
    const QString radio_look = theme::radio_style(colors, 14, 8, 13, true);
    radio_azerty = new QRadioButton(QStringLiteral("AZERTY"));
    radio_qwerty = new QRadioButton(QStringLiteral("QWERTY"));
    radio_azerty->setStyleSheet(radio_look);
    radio_qwerty->setStyleSheet(radio_look);
    if (engine->config->get(settings::LAYOUT) == QLatin1String("AZERTY"))
        radio_azerty->setChecked(true);
    else
        radio_qwerty->setChecked(true);
    connect(radio_azerty, &QRadioButton::toggled, this, &MainWindow::change_layout);
    layout_box->addWidget(radio_azerty);
    layout_box->addWidget(radio_qwerty);
    layout_box->addStretch();
    row->addLayout(layout_box);
    row->addStretch();
    col2->addLayout(row);

    auto replace_startup_box = [this](const QString& text) {
        delete check_startup;
        check_startup = new QCheckBox(text);
        apply_checkbox_style(check_startup, assets_dir, colors);
        check_startup->setChecked(engine->config->get(settings::STARTUP));
        connect(check_startup, &QCheckBox::toggled, this, &MainWindow::toggle_startup);
    };

    if (!is_advanced) {
        col2->addSpacing(10);
        replace_startup_box(edition::startup_main_text());
        col2->addWidget(check_startup);
    }
    top_layout->addLayout(col2, 1);

    // Column 3: the help tile, under its caption like the other columns.
    auto* col3 = new QWidget;
    col3->setFixedWidth(160);
    auto* col3_layout = new QVBoxLayout(col3);
    col3_layout->setContentsMargins(0, 0, 0, 0);
    col3_layout->addWidget(
        theme::make_section_caption(QStringLiteral("RAPPEL DES TOUCHES"), colors), 0,
        Qt::AlignHCenter | Qt::AlignTop);
    btn_help = new QPushButton;
    btn_help->setFixedSize(160, 150);
    btn_help->setCursor(Qt::PointingHandCursor);
    btn_help->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; border: 1px solid %2;"
                       " border-radius: 10px; }"
                       " QPushButton:hover { background-color: %3; }")
            .arg(colors.value("bg_input"), colors.value("control_border"),
                 colors.value("bg_hover")));
    btn_help->setAccessibleName(QStringLiteral("Afficher la liste des combinaisons"));
    btn_help->setAccessibleDescription(HELP_DESCRIPTION);
    auto* tile = new QVBoxLayout(btn_help);
    tile->addStretch();
    auto* tile_image = theme::make_image_label(assets_dir, QStringLiteral("icons/book.png"), 40);
    tile->addWidget(tile_image, 0, Qt::AlignHCenter);
    tile->addStretch();
    auto* tile_text = new QLabel(QStringLiteral("Afficher la liste\ndes combinaisons"));
    tile_text->setAlignment(Qt::AlignCenter);
    tile_text->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px; font-weight: bold; border: none;"
                       " background: transparent;")
            .arg(colors.value("text_main")));
    tile->addWidget(tile_text, 0, Qt::AlignHCenter);
    connect(btn_help, &QPushButton::clicked, this, &MainWindow::open_help_window);
    col3_layout->addWidget(btn_help);
    col3_layout->addStretch();
    top_layout->addWidget(col3);

    card_layout->addWidget(top);

    if (is_advanced) {
        card_layout->addWidget(make_line(QFrame::HLine, colors));
        auto* bottom_half = new QWidget;
        auto* bottom_layout = new QHBoxLayout(bottom_half);
        bottom_layout->setContentsMargins(30, 15, 30, 20);

        auto* options_box = new QVBoxLayout;
        options_box->addWidget(
            theme::make_section_caption(QStringLiteral("OPTIONS AVANCÉES"), colors));
        replace_startup_box(edition::startup_text());
        options_box->addWidget(check_startup);
        options_box->addSpacing(8);
        auto* shortcuts_row = new QHBoxLayout;
        btn_shortcuts = new QPushButton(QStringLiteral("Mes raccourcis…"));
        btn_shortcuts->setCursor(Qt::PointingHandCursor);
        btn_shortcuts->setAccessibleName(QStringLiteral("Ouvrir mes raccourcis"));
        btn_shortcuts->setStyleSheet(theme::secondary_button_style(colors));
        connect(btn_shortcuts, &QPushButton::clicked, this, &MainWindow::open_shortcuts_window);
        shortcuts_row->addWidget(btn_shortcuts);
        shortcuts_row->addStretch();
        options_box->addLayout(shortcuts_row);
        lbl_shortcuts_summary = new QLabel;
        lbl_shortcuts_summary->setWordWrap(true);
        lbl_shortcuts_summary->setStyleSheet(
            QStringLiteral("color: %1; font-size: 12px;").arg(colors.value("text_secondary")));
        options_box->addWidget(lbl_shortcuts_summary);
        const auto show_summary = [this] {
            lbl_shortcuts_summary->setText(shortcuts_summary(*engine->config));
        };
        show_summary();
        connect(engine->config.get(), &ConfigManager::changed, lbl_shortcuts_summary,
                [show_summary](const std::string& key) {
                    if (key == settings::CUSTOM_SHORTCUTS.key ||
                        key == settings::DISABLED_SHORTCUTS.key ||
                        key == settings::EXTRA_LANGUAGES.key)
                        show_summary();
                });
        options_box->addStretch();
        bottom_layout->addLayout(options_box, 1);

        bottom_layout->addWidget(make_line(QFrame::VLine, colors));

        const QString stat_look =
            QStringLiteral("color: %1; font-size: 12px;").arg(colors.value("text_main"));
        auto* stats_box = new QVBoxLayout;
        stats_box->addWidget(theme::make_section_caption(QStringLiteral("STATISTIQUES"), colors));
        statistics_box = new StatisticsBox(engine->statistics.get(), engine->config.get(), colors);
        stats_box->addWidget(statistics_box);
        auto* version =
            new QLabel(QStringLiteral("Version : %1").arg(QLatin1String(CURRENT_VERSION)));
        version->setStyleSheet(stat_look);
        stats_box->addWidget(version);
        stats_box->addStretch();
        bottom_layout->addLayout(stats_box, 1);

        card_layout->addWidget(bottom_half);
    }

    main_layout->addWidget(card);
    main_layout->addStretch();

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    btn_settings =
        make_link_button(QStringLiteral(" Paramètres"),
                         theme::asset_path(assets_dir, QStringLiteral("icons/settings.png")),
                         colors, QStringLiteral("text_main"), SETTINGS_DESCRIPTION);
    connect(btn_settings, &QPushButton::clicked, this, &MainWindow::open_settings);
    bottom->addWidget(btn_settings);
    bottom->addSpacing(15);

    btn_langs = make_link_button(
        QStringLiteral(" Langues installées"),
        theme::asset_path(assets_dir, QStringLiteral("icons/globe_dark.png")), colors,
        QStringLiteral("text_main"), QStringLiteral("Les langues installées et leurs fichiers"));
    connect(btn_langs, &QPushButton::clicked, this, &MainWindow::open_languages_window);
    bottom->addWidget(btn_langs);
    bottom->addStretch();

    btn_reduce = new QPushButton(QStringLiteral("Réduire dans la barre système ⌄"));
    btn_reduce->setFixedHeight(40);
    btn_reduce->setCursor(Qt::PointingHandCursor);
    btn_reduce->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: white; font-weight: bold;"
                       " border-radius: 10px; padding: 0px 25px; font-size: 14px; }"
                       " QPushButton:hover { background-color: %2; }")
            .arg(colors.value("primary"), colors.value("primary_hover")));
    btn_reduce->setAccessibleName(QStringLiteral("Réduire dans la barre système"));
    btn_reduce->setAccessibleDescription(REDUCE_DESCRIPTION);
    connect(btn_reduce, &QPushButton::clicked, this, &MainWindow::hide_to_tray);
    bottom->addWidget(btn_reduce);
    bottom->addStretch();

    lbl_version = new QPushButton(QStringLiteral("Version %1").arg(QLatin1String(CURRENT_VERSION)));
    lbl_version->setCursor(Qt::PointingHandCursor);
    lbl_version->setStyleSheet(
        QStringLiteral("QPushButton { border: none; color: %1; text-decoration: underline;"
                       " font-size: 12px; background: transparent; padding: 2px 4px; }"
                       " QPushButton:hover { color: %2; }")
            .arg(colors.value("text_secondary"), colors.value("text_main")));
    lbl_version->setAccessibleName(
        QStringLiteral("À propos d'OrvaLume, version %1").arg(QLatin1String(CURRENT_VERSION)));
    lbl_version->setProperty(focus_ring::RADIUS_PROPERTY, 6);
    connect(lbl_version, &QPushButton::clicked, this, &MainWindow::open_about);
    bottom->addWidget(lbl_version);
    bottom->addSpacing(10);

    auto* badge = new QLabel(edition::badge_text());
    badge->setFixedHeight(24);
    badge->setStyleSheet(
        QStringLiteral("background-color: %1; color: %2; font-weight: bold; border-radius: 5px;"
                       " border: 1px solid %3; padding: 0px 9px; font-size: 11px;")
            .arg(colors.value("bg_hover"), colors.value("primary_text"),
                 colors.value("control_border")));
    bottom->addWidget(badge);
    main_layout->addLayout(bottom);

    main_layout->addSpacing(5);
    auto* footer = new QLabel(FOOTER_TEXT);
    footer->setAlignment(Qt::AlignCenter);
    footer->setStyleSheet(QStringLiteral("color: %1; font-size: 11px; background: transparent;")
                              .arg(colors.value("text_secondary")));
    main_layout->addWidget(footer);
}
