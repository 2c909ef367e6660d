#include "gui/languages_window.h"

#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/engine.h"
#include "gui/focus_ring.h"
#include "gui/main_window.h"

const LanguagesWindow::Language LanguagesWindow::LANGUAGES[5] = {
    {"es.png", "Espagnol", "spanish.json"}, {"de.png", "Allemand", "german.json"},
    {"it.png", "Italien", "italian.json"},  {"pt.png", "Portugais", "portuguese.json"},
    {"fr.png", "Français", "french.json"},
};

LanguagesWindow::LanguagesWindow(MainWindow* parent, OrvaLumeEngine* engine_)
    : QDialog(parent), engine(engine_), assets_dir(theme::assets_dir()) {
    colors = Theme::get_colors(engine->config->get(settings::THEME));
    setWindowTitle(QStringLiteral("Langues installées"));
    setFixedSize(680, 440);
    setStyleSheet(theme::dialog_base_style(
        colors, theme::label_rule_text_main(colors) +
                    QStringLiteral(" border: none; background: transparent;")));
    theme::set_window_icon(this, assets_dir, QStringLiteral("icons/globe_dark.ico"));
    build_ui();
    focus_ring::install(this, colors);
}

bool LanguagesWindow::check_if_installed(const QString& filename) const {
    return is_language_file_installed(
        QDir(engine->language_manager->languages_dir).filePath(filename));
}

void LanguagesWindow::build_ui() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(25, 25, 25, 20);

    auto* grid_frame = new QFrame;
    grid = new QGridLayout(grid_frame);
    grid->setSpacing(15);
    layout->addWidget(grid_frame, 1);

    const QString c_main = colors.value(QStringLiteral("text_main"));
    const QString c_secondary = colors.value(QStringLiteral("text_secondary"));
    auto frame_look = [](const QString& name, const QString& bg, int radius,
                         const QString& border) {
        return QStringLiteral(
                   "QFrame#%1 { background-color: %2; border-radius: %3px;"
                   " border: 1px solid %4; }")
            .arg(name, bg, QString::number(radius), border);
    };
    auto label = [](const QString& text, const QString& color, int px, bool bold) {
        auto* lbl = new QLabel(text);
        lbl->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;%3 border: none;"
                                          " background: transparent;")
                               .arg(color, QString::number(px),
                                    bold ? QStringLiteral(" font-weight: bold;") : QString()));
        return lbl;
    };

    int row = 0, col = 0;
    auto next_cell = [&] {
        if (++col > 2) {
            col = 0;
            ++row;
        }
    };
    for (const Language& lang : LANGUAGES) {
        const bool installed = check_if_installed(QString::fromUtf8(lang.file));
        auto* card = new QFrame;
        card->setObjectName(QStringLiteral("language_card"));
        card->setProperty("installed", installed);
        card->setStyleSheet(
            installed ? frame_look(card->objectName(), colors.value(QStringLiteral("bg_card")), 10,
                                   colors.value(QStringLiteral("primary")))
                      : frame_look(card->objectName(), colors.value(QStringLiteral("bg_window")),
                                   10, colors.value(QStringLiteral("border"))));
        auto* card_layout = new QVBoxLayout(card);
        card_layout->setContentsMargins(15, 15, 15, 15);
        auto* top = new QHBoxLayout;
        top->addWidget(theme::make_image_label(
            assets_dir, QStringLiteral("flags/") + QString::fromUtf8(lang.flag), 24));
        top->addWidget(
            label(QString::fromUtf8(lang.name), installed ? c_main : c_secondary, 14, true));
        top->addStretch();
        card_layout->addLayout(top);
        card_layout->addSpacing(10);
        card_layout->addWidget(installed
                                   ? label(QStringLiteral("✓ Installé"),
                                           colors.value(QStringLiteral("success_text")), 12, true)
                                   : label(QStringLiteral("Non installé"), c_secondary, 12, true));
        grid->addWidget(card, row, col);
        next_cell();
    }

    coming_soon_card = new QFrame;
    coming_soon_card->setObjectName(QStringLiteral("coming_soon_card"));
    coming_soon_card->setStyleSheet(frame_look(coming_soon_card->objectName(),
                                               colors.value(QStringLiteral("bg_window")), 10,
                                               colors.value(QStringLiteral("border"))));
    auto* soon_layout = new QVBoxLayout(coming_soon_card);
    soon_layout->setAlignment(Qt::AlignCenter);
    soon_layout->addWidget(label(QStringLiteral("+ Autres langues"), c_secondary, 14, true), 0,
                           Qt::AlignCenter);
    soon_layout->addWidget(label(QStringLiteral("Bientôt disponibles"), c_secondary, 11, false), 0,
                           Qt::AlignCenter);
    grid->addWidget(coming_soon_card, row, col);

    hint_row = new QFrame;
    hint_row->setObjectName(QStringLiteral("hint_row"));
    hint_row->setStyleSheet(frame_look(hint_row->objectName(),
                                       colors.value(QStringLiteral("bg_input")), 8,
                                       colors.value(QStringLiteral("border"))));
    auto* hint_layout = new QHBoxLayout(hint_row);
    hint_layout->setContentsMargins(15, 15, 15, 15);
    hint_layout->addWidget(
        theme::make_image_label(assets_dir, QStringLiteral("icons/bulb.png"), 24));
    auto* hint = label(QStringLiteral("Seule la langue active (choisie sur l'écran principal) est "
                                      "utilisée pour les remplacements."),
                       c_secondary, 12, false);
    hint->setWordWrap(false);
    hint_layout->addWidget(hint);
    hint_layout->addStretch();
    layout->addWidget(hint_row);

    layout->addSpacing(10);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    btn_close = new QPushButton(QStringLiteral("Fermer"));
    btn_close->setCursor(Qt::PointingHandCursor);
    btn_close->setStyleSheet(theme::main_button_style(colors));
    btn_close->setDefault(true);
    connect(btn_close, &QPushButton::clicked, this, &QDialog::accept);
    bottom->addWidget(btn_close);
    layout->addLayout(bottom);
}
