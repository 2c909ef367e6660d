#include "gui/languages_window.h"

#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "core/active_tables.h"
#include "core/engine.h"
#include "gui/components.h"
#include "gui/dialog_hooks.h"
#include "gui/focus_ring.h"
#include "gui/main_window.h"

const LanguagesWindow::Language LanguagesWindow::LANGUAGES[5] = {
    {"es.png", "Espagnol", "spanish.json"}, {"de.png", "Allemand", "german.json"},
    {"it.png", "Italien", "italian.json"},  {"pt.png", "Portugais", "portuguese.json"},
    {"fr.png", "Français", "french.json"},
};

namespace {

// A personal language has no flag: the globe stands for it.
const QString PERSONAL_FLAG = QStringLiteral("icons/globe_dark.png");

QString frame_look(const QString& name, const QString& bg, int radius, const QString& border) {
    return QStringLiteral(
               "QFrame#%1 { background-color: %2; border-radius: %3px;"
               " border: 1px solid %4; }")
        .arg(name, bg, QString::number(radius), border);
}

QLabel* label(const QString& text, const QString& color, int px, bool bold) {
    auto* lbl = new QLabel(text);
    lbl->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;%3 border: none;"
                                      " background: transparent;")
                           .arg(color, QString::number(px),
                                bold ? QStringLiteral(" font-weight: bold;") : QString()));
    return lbl;
}

}  // namespace

LanguagesWindow::LanguagesWindow(MainWindow* parent, OrvaLumeEngine* engine_)
    : QDialog(parent), main_window(parent), engine(engine_), assets_dir(theme::assets_dir()) {
    colors = Theme::get_colors(engine->config->get(settings::THEME));
    setWindowTitle(QStringLiteral("Langues installées"));
    setFixedSize(680, 640);
    setStyleSheet(theme::dialog_base_style(
        colors, theme::label_rule_text_main(colors) +
                    QStringLiteral(" border: none; background: transparent;")));
    theme::set_window_icon(this, assets_dir, QStringLiteral("icons/globe_dark.ico"));
    if (engine->language_manager->rescan_personal() && main_window)
        main_window->refresh_language_combo();
    build_ui();
    connect(engine->config.get(), &ConfigManager::changed, this, [this](const std::string& key) {
        if (key == settings::EXTRA_LANGUAGES.key || key == settings::CUSTOM_SHORTCUTS.key ||
            key == settings::DISABLED_SHORTCUTS.key || key == settings::LANGUAGE.key)
            _refresh_later();
    });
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
    grid_frame->setObjectName(QStringLiteral("language_grid"));
    grid_frame->setStyleSheet(QStringLiteral("QFrame#language_grid { background: transparent; }"));
    grid = new QGridLayout(grid_frame);
    grid->setSpacing(12);
    grid->setContentsMargins(0, 0, 6, 0);
    auto* grid_area = new QScrollArea;
    grid_area->setWidgetResizable(true);
    grid_area->setStyleSheet(theme::scroll_area_style(colors, QStringLiteral("bg_window")));
    grid_area->viewport()->setAutoFillBackground(false);
    grid_area->setWidget(grid_frame);
    grid_area->setAccessibleName(QStringLiteral("Langues"));
    layout->addWidget(grid_area, 1);
    _fill_grid();

    layout->addSpacing(10);
    layout->addWidget(theme::make_section_caption(
        QStringLiteral("CONFLITS ENTRE LES RACCOURCIS ACTIFS"), colors));
    auto* lines = new QWidget;
    lines->setObjectName(QStringLiteral("conflict_lines"));
    lines->setStyleSheet(QStringLiteral("QWidget#conflict_lines { background: transparent; }"));
    conflict_lines = new QVBoxLayout(lines);
    conflict_lines->setContentsMargins(0, 0, 6, 0);
    conflict_lines->setSpacing(2);
    auto* lines_area = new QScrollArea;
    lines_area->setWidgetResizable(true);
    lines_area->setFixedHeight(96);
    lines_area->setStyleSheet(theme::scroll_area_style(colors, QStringLiteral("bg_window")));
    lines_area->viewport()->setAutoFillBackground(false);
    lines_area->setWidget(lines);
    lines_area->setAccessibleName(QStringLiteral("Conflits entre les raccourcis actifs"));
    layout->addWidget(lines_area);
    _show_conflicts();

    const QString c_secondary = colors.value(QStringLiteral("text_secondary"));
    hint_row = new QFrame;
    hint_row->setObjectName(QStringLiteral("hint_row"));
    hint_row->setStyleSheet(frame_look(hint_row->objectName(),
                                       colors.value(QStringLiteral("bg_input")), 8,
                                       colors.value(QStringLiteral("border"))));
    auto* hint_layout = new QHBoxLayout(hint_row);
    hint_layout->setContentsMargins(15, 12, 15, 12);
    hint_layout->addWidget(
        theme::make_image_label(assets_dir, QStringLiteral("icons/bulb.png"), 24));
    auto* hint = label(
        QStringLiteral("Cochez « En plus » pour écrire dans plusieurs langues à la fois. Vos "
                       "raccourcis passent d'abord, puis la langue principale (choisie sur "
                       "l'écran principal), puis les autres dans l'ordre où vous les cochez ; "
                       "quand deux raccourcis finissent la frappe, le plus long l'emporte."),
        c_secondary, 11, false);
    hint->setWordWrap(true);
    hint_layout->addWidget(hint, 1);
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

void LanguagesWindow::_fill_grid() {
    while (QLayoutItem* item = grid->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    extra_switches.clear();
    own_folder_card = nullptr;
    btn_open_folder = nullptr;

    struct Shown {
        QString name, flag;
        bool installed, personal;
    };
    std::vector<Shown> shown;
    for (const Language& lang : LANGUAGES)
        shown.push_back({QString::fromUtf8(lang.name),
                         QStringLiteral("flags/") + QString::fromUtf8(lang.flag),
                         check_if_installed(QString::fromUtf8(lang.file)), false});
    for (const LanguageManager::PersonalLanguage& p :
         engine->language_manager->personal_languages())
        shown.push_back({QString::fromStdString(p.name), PERSONAL_FLAG, p.installed, true});

    const QString main = QString::fromStdString(engine->language_manager->current_language_name());
    const QString c_main = colors.value(QStringLiteral("text_main"));
    const QString c_secondary = colors.value(QStringLiteral("text_secondary"));
    int row = 0, col = 0;
    const auto next_cell = [&] {
        if (++col > 2) {
            col = 0;
            ++row;
        }
    };
    for (const Shown& lang : shown) {
        auto* card = new QFrame;
        card->setObjectName(QStringLiteral("language_card"));
        card->setProperty("installed", lang.installed);
        card->setProperty("personal", lang.personal);
        card->setProperty("language", lang.name);
        card->setStyleSheet(
            lang.installed
                ? frame_look(card->objectName(), colors.value(QStringLiteral("bg_card")), 10,
                             colors.value(QStringLiteral("primary")))
                : frame_look(card->objectName(), colors.value(QStringLiteral("bg_window")), 10,
                             colors.value(QStringLiteral("border"))));
        auto* card_layout = new QVBoxLayout(card);
        card_layout->setContentsMargins(14, 10, 14, 10);
        auto* top = new QHBoxLayout;
        top->addWidget(theme::make_image_label(assets_dir, lang.flag, 24));
        QLabel* name = label(lang.name, lang.installed ? c_main : c_secondary, 14, true);
        name->setToolTip(lang.name);
        top->addWidget(name, 1);
        card_layout->addLayout(top);
        card_layout->addSpacing(2);
        auto* state = new QHBoxLayout;
        state->addWidget(lang.installed
                             ? label(QStringLiteral("✓ Installé"),
                                     colors.value(QStringLiteral("success_text")), 12, true)
                             : label(QStringLiteral("Non installé"), c_secondary, 12, true));
        if (lang.personal) {
            QLabel* tag =
                label(QStringLiteral("Personnelle"), colors.value("primary_text"), 11, true);
            tag->setToolTip(QStringLiteral("Un fichier de votre dossier de langues"));
            state->addWidget(tag);
        }
        state->addStretch();
        card_layout->addLayout(state);
        if (lang.name == main) {
            card_layout->addWidget(label(QStringLiteral("★ Langue principale"),
                                         colors.value("primary_text"), 12, true));
        } else if (lang.installed) {
            auto* box = new QCheckBox(QStringLiteral("En plus"));
            apply_checkbox_style(box, assets_dir, colors);
            box->setAccessibleName(
                QStringLiteral("Utiliser %1 en plus de la langue principale").arg(lang.name));
            box->setToolTip(QStringLiteral("Les raccourcis de %1 s'ajoutent à ceux de %2.")
                                .arg(lang.name, main));
            const QString language = lang.name;
            connect(box, &QCheckBox::toggled, this,
                    [this, language](bool on) { set_extra(language, on); });
            extra_switches.insert(lang.name, box);
            card_layout->addWidget(box);
        } else {
            card_layout->addWidget(label(QString(), c_secondary, 12, false));
        }
        grid->addWidget(card, row, col);
        next_cell();
    }

    own_folder_card = new QFrame;
    own_folder_card->setObjectName(QStringLiteral("own_folder_card"));
    own_folder_card->setStyleSheet(frame_look(own_folder_card->objectName(),
                                              colors.value(QStringLiteral("bg_window")), 10,
                                              colors.value(QStringLiteral("border"))));
    auto* folder_layout = new QVBoxLayout(own_folder_card);
    folder_layout->setAlignment(Qt::AlignCenter);
    folder_layout->addWidget(label(QStringLiteral("+ Vos langues"), c_secondary, 14, true), 0,
                             Qt::AlignCenter);
    folder_layout->addWidget(
        label(QStringLiteral("Vos fichiers .json de langue"), c_secondary, 11, false), 0,
        Qt::AlignCenter);
    btn_open_folder = new QPushButton(QStringLiteral("Ouvrir le dossier"));
    btn_open_folder->setCursor(Qt::PointingHandCursor);
    btn_open_folder->setStyleSheet(theme::secondary_button_style(colors));
    btn_open_folder->setAutoDefault(false);
    btn_open_folder->setToolTip(QDir::toNativeSeparators(engine->language_manager->personal_dir));
    btn_open_folder->setAccessibleName(QStringLiteral("Ouvrir le dossier de vos langues"));
    connect(btn_open_folder, &QPushButton::clicked, this, &LanguagesWindow::open_folder);
    folder_layout->addWidget(btn_open_folder, 0, Qt::AlignCenter);
    grid->addWidget(own_folder_card, row, col);
    _show_switches();
}

void LanguagesWindow::_show_switches() {
    const std::vector<std::string> extras = engine->config->get(settings::EXTRA_LANGUAGES);
    for (auto it = extra_switches.begin(); it != extra_switches.end(); ++it) {
        const QSignalBlocker blocker(it.value());
        const auto found = std::find(extras.begin(), extras.end(), it.key().toStdString());
        const bool on = found != extras.end();
        it.value()->setChecked(on);
        // The place in the matching order, when more than one is switched on.
        it.value()->setText(on && extras.size() > 1
                                ? QStringLiteral("En plus (n° %1)").arg(found - extras.begin() + 1)
                                : QStringLiteral("En plus"));
    }
}

void LanguagesWindow::_show_conflicts() {
    while (QLayoutItem* item = conflict_lines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const std::shared_ptr<const shortcuts::ActiveTables> tables =
        engine->language_manager->active_tables();
    const std::vector<shortcuts::Conflict> found = shortcuts::find_conflicts(*tables);
    const QString c_main = colors.value(QStringLiteral("text_main"));
    const QString c_secondary = colors.value(QStringLiteral("text_secondary"));
    if (found.empty()) {
        QLabel* none = label(QStringLiteral("Aucun conflit entre les raccourcis actifs."),
                             c_secondary, 12, false);
        none->setObjectName(QStringLiteral("conflict_none"));
        conflict_lines->addWidget(none);
    }
    int shown = 0;
    for (const shortcuts::Conflict& conflict : found) {
        if (shown == MAX_CONFLICT_LINES)
            break;
        QLabel* line = label(
            QStringLiteral("⚠ ") + QString::fromStdString(shortcuts::describe(*tables, conflict)),
            c_main, 12, false);
        line->setObjectName(QStringLiteral("conflict_line"));
        line->setAccessibleName(QString::fromStdString(shortcuts::describe(*tables, conflict)));
        line->setWordWrap(true);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        conflict_lines->addWidget(line);
        ++shown;
    }
    if (found.size() > static_cast<std::size_t>(MAX_CONFLICT_LINES))
        conflict_lines->addWidget(
            label(QStringLiteral("… et %1 autres conflits.").arg(found.size() - MAX_CONFLICT_LINES),
                  c_secondary, 12, false));
    conflict_lines->addStretch();
}

QStringList LanguagesWindow::conflicts_shown() const {
    QStringList out;
    for (int i = 0; i < conflict_lines->count(); ++i)
        if (auto* line = qobject_cast<QLabel*>(conflict_lines->itemAt(i)->widget()))
            if (line->objectName() == QLatin1String("conflict_line"))
                out << line->accessibleName();
    return out;
}

void LanguagesWindow::_refresh_later() {
    if (refresh_pending_)
        return;
    refresh_pending_ = true;
    // After the language tables have followed the change.
    QTimer::singleShot(0, this, [this] {
        refresh_pending_ = false;
        _show_switches();
        _show_conflicts();
    });
}

void LanguagesWindow::set_extra(const QString& name, bool on) {
    std::vector<std::string> extras = engine->config->get(settings::EXTRA_LANGUAGES);
    const std::string text = name.toStdString();
    const bool there = std::find(extras.begin(), extras.end(), text) != extras.end();
    if (on == there)
        return;
    if (on)
        extras.push_back(text);
    else
        extras.erase(std::remove(extras.begin(), extras.end(), text), extras.end());
    const SaveResult saved = engine->config->set(settings::EXTRA_LANGUAGES, extras);
    if (!saved.ok)
        dialog_hooks::show_config_write_failure(this, colors, engine->config->user_config_path,
                                                saved.error);
}

void LanguagesWindow::open_folder() {
    const QString folder = engine->language_manager->personal_dir;
    QDir().mkpath(folder);
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        return;
    QMessageBox box(this);
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(QStringLiteral("Dossier de vos langues"));
    box.setText(QStringLiteral("Le dossier n'a pas pu être ouvert. Vos fichiers de langue vont "
                               "dans :\n%1")
                    .arg(QDir::toNativeSeparators(folder)));
    box.setStandardButtons(QMessageBox::Ok);
    theme::style_message_box(box, colors);
    dialog_hooks::exec_message_box(box);
}

void LanguagesWindow::changeEvent(QEvent* event) {
    // Back from the file manager: the folder may hold new files.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() &&
        engine->language_manager->rescan_personal()) {
        if (main_window)
            main_window->refresh_language_combo();
        QTimer::singleShot(0, this, [this] {
            _fill_grid();
            _show_conflicts();
        });
    }
    QDialog::changeEvent(event);
}
