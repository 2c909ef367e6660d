#include "gui/welcome.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/engine.h"
#include "gui/components.h"
#include "gui/dialog_hooks.h"
#include "gui/focus_ring.h"
#include "gui/main_window.h"

WelcomeWindow::WelcomeWindow(MainWindow* parent, OrvaLumeEngine* engine_)
    : QDialog(parent), parent_window(parent), engine(engine_), assets_dir(theme::assets_dir()) {
    colors = Theme::get_colors(engine->config->get(settings::THEME));
    setWindowTitle(QStringLiteral("Assistant OrvaLume"));
    setFixedSize(650, 360);
    setWindowModality(Qt::ApplicationModal);
    setStyleSheet(theme::dialog_base_style(colors, theme::label_rule_text_main(colors)));
    theme::set_window_icon(this, assets_dir, QStringLiteral("logo.ico"));
    build_ui();
    focus_ring::install(this, colors);
}

void WelcomeWindow::build_ui() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 20);
    layout->setSpacing(0);

    auto* header = new QFrame;
    header->setFixedHeight(80);
    header->setStyleSheet(
        QStringLiteral("background-color: %1; border-bottom: 1px solid %2;")
            .arg(colors.value(QStringLiteral("bg_input")), colors.value(QStringLiteral("border"))));
    auto* header_layout = new QHBoxLayout(header);
    header_layout->setAlignment(Qt::AlignCenter);
    header_layout->addWidget(
        theme::make_image_label(assets_dir, QStringLiteral("icons/star.png"), 24));
    header_layout->addSpacing(10);
    auto* title = new QLabel(QStringLiteral("Bienvenue dans OrvaLume !"));
    title->setStyleSheet(
        QStringLiteral("color: %1; font-size: 20px; font-weight: bold; border: none;")
            .arg(colors.value(QStringLiteral("primary_text"))));
    header_layout->addWidget(title);
    layout->addWidget(header);
    layout->addSpacing(25);

    const QString step_look = QStringLiteral("color: %1; font-size: 14px; font-weight: bold;")
                                  .arg(colors.value(QStringLiteral("text_main")));
    auto* content = new QHBoxLayout;
    content->setContentsMargins(40, 0, 40, 0);
    content->setSpacing(40);
    // The columns and the step row space their items only as written below (a nested box layout
    // would otherwise take the row's 40 px between every two items).

    auto* left = new QVBoxLayout;
    left->setAlignment(Qt::AlignTop);
    left->setSpacing(0);
    auto* step1 = new QHBoxLayout;
    step1->setSpacing(0);
    step1->addWidget(theme::make_image_label(assets_dir, QStringLiteral("icons/keyboard.png"), 20));
    step1->addSpacing(5);
    auto* lbl1 = new QLabel(QStringLiteral("1. Choisissez votre clavier"));
    lbl1->setStyleSheet(step_look);
    step1->addWidget(lbl1);
    step1->addStretch();
    left->addLayout(step1);
    left->addSpacing(15);
    const QString radio_look = theme::radio_style(colors, 16, 9, 14, true);
    btn_azerty = new QRadioButton(QStringLiteral("AZERTY (France)"));
    btn_qwerty = new QRadioButton(QStringLiteral("QWERTY (International)"));
    for (QRadioButton* r : {btn_azerty, btn_qwerty}) {
        r->setCursor(Qt::PointingHandCursor);
        r->setAccessibleDescription(QStringLiteral("Votre clavier"));
        r->setStyleSheet(radio_look);
    }
    btn_azerty->setChecked(true);
    left->addWidget(btn_azerty);
    left->addSpacing(10);
    left->addWidget(btn_qwerty);

    auto* right = new QVBoxLayout;
    right->setAlignment(Qt::AlignTop);
    right->setSpacing(0);
    auto* lbl2 = new QLabel(QStringLiteral("2. Langue principale"));
    lbl2->setStyleSheet(step_look);
    right->addWidget(lbl2);
    right->addSpacing(15);
    lang_combo = create_language_combo(assets_dir, colors, 40, 180);
    lang_combo->setAccessibleName(QStringLiteral("Langue principale"));
    lbl2->setBuddy(lang_combo);
    right->addWidget(lang_combo);
    right->addSpacing(15);
    auto* later = new QLabel(QStringLiteral("Vous pourrez changer\nces paramètres plus tard."));
    later->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;")
                             .arg(colors.value(QStringLiteral("text_secondary"))));
    right->addWidget(later);

    content->addLayout(left, 1);
    content->addLayout(right, 1);
    layout->addLayout(content);
    layout->addStretch();

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(40, 0, 40, 0);
    bottom->addStretch();
    btn_continue = new QPushButton(QStringLiteral("Continuer →"));
    btn_continue->setCursor(Qt::PointingHandCursor);
    btn_continue->setFixedHeight(45);
    btn_continue->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: white; font-weight: bold;"
                       " font-size: 16px; border-radius: 10px; padding: 0px 30px; border: none; }\n"
                       "QPushButton:hover { background-color: %2; }")
            .arg(colors.value(QStringLiteral("primary")),
                 colors.value(QStringLiteral("primary_hover"))));
    btn_continue->setAccessibleName(QStringLiteral("Continuer"));
    btn_continue->setDefault(true);
    connect(btn_continue, &QPushButton::clicked, this, &WelcomeWindow::save_and_close);
    bottom->addWidget(btn_continue);
    layout->addLayout(bottom);
}

void WelcomeWindow::save_and_close() {
    const QString language = lang_combo->currentText();
    const QString layout =
        btn_azerty->isChecked() ? QStringLiteral("AZERTY") : QStringLiteral("QWERTY");

    ConfigManager& config = *engine->config;
    const auto written = [&](const SaveResult& r) {
        if (!r.ok)
            dialog_hooks::show_config_write_failure(this, colors, config.user_config_path, r.error);
        return r.ok;
    };
    if (!written(config.set(settings::LANGUAGE, language)) ||
        !written(config.set(settings::LAYOUT, layout)) ||
        !written(config.set(settings::FIRST_RUN_DONE, true)))
        return;

    engine->set_language(language.toStdString());

    if (parent_window) {
        if (parent_window->lang_combo)
            parent_window->lang_combo->setCurrentText(language);
        if (parent_window->radio_azerty && parent_window->radio_qwerty) {
            (layout == QLatin1String("AZERTY") ? parent_window->radio_azerty
                                               : parent_window->radio_qwerty)
                ->setChecked(true);
        }
    }
    accept();
}
