#include "gui/help_window.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <QSet>
#include <QTimer>

#include <algorithm>

#include "core/active_tables.h"
#include "core/engine.h"
#include "core/own_shortcuts.h"
#include "gui/components.h"
#include "gui/dialog_hooks.h"
#include "gui/focus_ring.h"
#include "gui/main_window.h"

namespace {

const QString ACCENT_CHARS = QStringLiteral("'\"^~`");
const QString PUNCTUATION_CHARS = QStringLiteral("?!.,-");

bool contains_any(const QString& text, const QString& chars) {
    for (QChar c : chars)
        if (text.contains(c))
            return true;
    return false;
}

QScrollArea* make_scroll_area(const QString& style, QWidget* content) {
    auto* area = new QScrollArea;
    area->setWidgetResizable(true);
    area->setStyleSheet(style);
    area->viewport()->setAutoFillBackground(false);
    content->setObjectName(QStringLiteral("scroll_content"));
    content->setStyleSheet(QStringLiteral("QWidget#scroll_content { background: transparent; }"));
    area->setWidget(content);
    return area;
}

}  // namespace

std::vector<HelpWindow::Category> HelpWindow::categorize(
    const std::vector<std::pair<QString, QString>>& table) {
    std::vector<Category> cats{{QStringLiteral("Accents"), {}},
                               {QStringLiteral("Ponctuation"), {}},
                               {QStringLiteral("Autres"), {}}};
    for (const auto& entry : table) {
        const QString& shortcut = entry.first;
        if (contains_any(shortcut, ACCENT_CHARS))
            cats[0].entries.push_back(entry);
        else if (contains_any(shortcut, PUNCTUATION_CHARS))
            cats[1].entries.push_back(entry);
        else
            cats[2].entries.push_back(entry);
    }
    return cats;
}

QSize HelpWindow::window_size_for(const QString& help_size) {
    if (help_size == QLatin1String("small"))
        return {260, 480};
    if (help_size == QLatin1String("large"))
        return {670, 500};
    return {450, 480};
}

int HelpWindow::columns_for(const QString& help_size) {
    return help_size == QLatin1String("small") ? 1 : 2;
}

HelpWindow::HelpWindow(MainWindow* parent, OrvaLumeEngine* engine_)
    : QDialog(parent), engine(engine_), assets_dir(theme::assets_dir()) {
    theme_name = engine->config->get(settings::THEME);
    colors = Theme::get_colors(theme_name);

    help_size = engine->config->get(settings::HELP_SIZE);
    setFixedSize(window_size_for(help_size));

    setStyleSheet(theme::dialog_base_style(colors, theme::label_rule_text_main(colors)));
    theme::set_window_icon(this, assets_dir, QStringLiteral("icons/book.ico"));

    is_topmost = false;
    build_ui();
    focus_ring::install(this, colors);
    // The switches follow the settings at once; other changes lay the window out again.
    connect(engine->config.get(), &ConfigManager::changed, this, [this](const std::string& key) {
        if (key == settings::DISABLED_SHORTCUTS.key)
            _show_switches();
        else if (key == settings::CUSTOM_SHORTCUTS.key || key == settings::EXTRA_LANGUAGES.key ||
                 key == settings::LANGUAGE.key)
            _rebuild_later();
    });
}

void HelpWindow::_rebuild_later() {
    if (rebuild_pending_)
        return;
    rebuild_pending_ = true;
    // From the event loop: after the language tables have followed the change, and never
    // under a handler of the widgets that go.
    QTimer::singleShot(0, this, [this] {
        rebuild_pending_ = false;
        const int tab = stack ? stack->currentIndex() : 0;
        delete layout();
        for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (!qobject_cast<FocusRing*>(child))  // the ring stays with the window
                delete child;
        stack = nullptr;
        tab_btns.clear();
        toggles.clear();
        build_ui();
        switch_tab(tab);
    });
}

void HelpWindow::set_shortcut_on(const QString& shortcut, bool on) {
    std::vector<std::string> disabled = engine->config->get(settings::DISABLED_SHORTCUTS);
    const std::string text = shortcut.toStdString();
    const auto found = std::find(disabled.begin(), disabled.end(), text);
    if (on == (found == disabled.end()))
        return;
    if (on)
        disabled.erase(std::remove(disabled.begin(), disabled.end(), text), disabled.end());
    else
        disabled.push_back(text);
    const SaveResult saved = engine->config->set(settings::DISABLED_SHORTCUTS, disabled);
    if (!saved.ok)
        dialog_hooks::show_config_write_failure(this, colors, engine->config->user_config_path,
                                                saved.error);
}

void HelpWindow::_show_switches() {
    const std::vector<std::string> disabled = engine->config->get(settings::DISABLED_SHORTCUTS);
    for (auto it = toggles.begin(); it != toggles.end(); ++it) {
        const bool on =
            std::find(disabled.begin(), disabled.end(), it.key().toStdString()) == disabled.end();
        const QSignalBlocker blocker(it.value());
        it.value()->setChecked(on);
        if (auto* card = qobject_cast<QFrame*>(it.value()->parentWidget()))
            _show_card_state(card, on);
    }
}

void HelpWindow::_show_card_state(QFrame* card, bool on) {
    const QString muted = colors.value(QStringLiteral("text_secondary"));
    if (auto* shortcut = card->findChild<QLabel*>(QStringLiteral("card_shortcut")))
        shortcut->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: bold;"
                                               " border: none; background: transparent;")
                                    .arg(on ? colors.value(QStringLiteral("primary")) : muted));
    if (auto* result = card->findChild<QLabel*>(QStringLiteral("card_result")))
        result->setStyleSheet(
            QStringLiteral("color: %1; font-size: 15px; font-weight: bold; border: none;"
                           " background: transparent;%2")
                .arg(on ? colors.value(QStringLiteral("text_main")) : muted,
                     on ? QString() : QStringLiteral(" text-decoration: line-through;")));
    card->setProperty("shortcut_on", on);
}

QString HelpWindow::scroll_style() const {
    return theme::scroll_area_style(colors, QStringLiteral("bg_window"));
}

QString HelpWindow::button_padding() const {
    // The compact window leaves 220 px for both buttons: narrower side padding keeps their
    // texts whole.
    return help_size == QLatin1String("small") ? QStringLiteral("8px 10px")
                                               : QStringLiteral("8px 15px");
}

QString HelpWindow::pin_style(bool pinned) const {
    if (pinned) {
        return QStringLiteral(
                   "QPushButton { background-color: %1; color: white; font-weight: bold;"
                   " padding: %2; border-radius: 6px; border: 1px solid %1; }")
            .arg(colors.value(QStringLiteral("success")), button_padding());
    }
    // The secondary buttons' surface and outline; pinned, the outline takes the fill's colour so
    // that the text stays where it was.
    return QStringLiteral(
               "QPushButton { background-color: %1; color: %2; font-weight: bold;"
               " padding: %4; border-radius: 6px; border: 1px solid %5; }\n"
               "QPushButton:hover { background-color: %3; }")
        .arg(colors.value(QStringLiteral("bg_hover")), colors.value(QStringLiteral("text_main")),
             theme::secondary_hover(colors), button_padding(),
             colors.value(QStringLiteral("control_border")));
}

QString HelpWindow::tab_style(bool active) const {
    if (active) {
        return QStringLiteral(
                   "QPushButton { color: %1; font-weight: bold; border: none;"
                   " border-bottom: 3px solid %1; padding: 5px; background: transparent; }")
            .arg(colors.value(QStringLiteral("primary_text")));
    }
    return QStringLiteral(
               "QPushButton { color: %1; font-weight: bold; border: none;"
               " border-bottom: 3px solid transparent; padding: 5px; background: transparent; }\n"
               "QPushButton:hover { color: %2; }")
        .arg(colors.value(QStringLiteral("text_secondary")),
             colors.value(QStringLiteral("text_main")));
}

void HelpWindow::build_ui() {
    auto* main_layout = new QVBoxLayout(this);
    main_layout->setContentsMargins(20, 20, 20, 20);

    // The language shortcuts in effect, each once as it fires (the first table that has it),
    // switched-off ones included; what stops one from firing; the user's own ones.
    const std::shared_ptr<const shortcuts::ActiveTables> active =
        engine->language_manager->active_tables();
    std::vector<std::pair<QString, QString>> table;
    QHash<QString, QString> stopped;      // language shortcuts, by shortcut
    QHash<QString, QString> stopped_own;  // own ones
    QSet<QString> seen;
    QStringList names;
    for (const shortcuts::Table& t : active->tables()) {
        if (t.origin == shortcuts::Origin::own)
            continue;
        names << QString::fromStdString(t.name);
        for (const ReplacementEntry& e : *t.entries) {
            const QString shortcut = QString::fromStdString(e.shortcut_utf8);
            if (!seen.contains(shortcut)) {
                seen.insert(shortcut);
                table.emplace_back(shortcut, QString::fromStdString(e.replacement_utf8));
            }
        }
    }
    for (const shortcuts::Conflict& c : shortcuts::find_conflicts(*active)) {
        const bool own_loser = active->tables()[c.loser.table].origin == shortcuts::Origin::own;
        (own_loser ? stopped_own : stopped)
            .insert(QString::fromStdString(active->entry(c.loser).shortcut_utf8),
                    QString::fromStdString(shortcuts::describe(*active, c)));
    }
    std::vector<std::pair<QString, QString>> own;
    for (const auto& [shortcut, replacement] : engine->config->get(settings::CUSTOM_SHORTCUTS))
        if (own_shortcuts::problem(shortcut, replacement).empty())
            own.emplace_back(QString::fromStdString(shortcut), QString::fromStdString(replacement));
    own_count = static_cast<int>(own.size());
    setWindowTitle(QStringLiteral("Rappel des touches - %1")
                       .arg(names.isEmpty() ? QString::fromStdString(
                                                  engine->language_manager->current_language_name())
                                            : names.join(QStringLiteral(" + "))));

    std::vector<Category> shown;
    for (Category& c : categorize(table))
        if (!c.entries.empty())
            shown.push_back(std::move(c));
    const auto card = [&](const QString& shortcut, const QString& result, bool language) {
        QFrame* made = create_shortcut_card(shortcut, result, language);
        const QHash<QString, QString>& reasons = language ? stopped : stopped_own;
        if (const auto why = reasons.constFind(shortcut); why != reasons.constEnd()) {
            made->setToolTip(QStringLiteral("⚠ Ne part jamais : ") + *why);
            if (auto* mark = made->findChild<QLabel*>(QStringLiteral("card_conflict")))
                mark->setVisible(true);
        }
        return made;
    };

    const QString scroll = scroll_style();

    if (help_size == QLatin1String("large")) {
        // The user's own shortcuts: a row of their own, above the columns.
        QWidget* own_block = nullptr;
        if (!own.empty()) {
            own_block = new QWidget;
            auto* own_layout = new QVBoxLayout(own_block);
            own_layout->setContentsMargins(0, 0, 0, 10);
            auto* own_caption = new QLabel(QStringLiteral("MES RACCOURCIS"));
            own_caption->setStyleSheet(theme::section_caption_style(colors, true));
            own_caption->setAlignment(Qt::AlignCenter);
            own_layout->addWidget(own_caption);
            auto* own_grid = new QGridLayout;
            own_grid->setSpacing(5);
            int i = 0;
            for (const auto& [shortcut, result] : own) {
                own_grid->addWidget(card(shortcut, result, false), i / 3, i % 3);
                ++i;
            }
            own_layout->addLayout(own_grid);
        }
        auto* header = new QHBoxLayout;
        header->setContentsMargins(10, 0, 10, 5);
        for (const Category& c : shown) {
            auto* lbl = new QLabel(c.name.toUpper());
            lbl->setStyleSheet(theme::section_caption_style(colors, true));
            lbl->setAlignment(Qt::AlignCenter);
            header->addWidget(lbl);
        }
        if (!own_block)
            main_layout->addLayout(header);

        auto* content = new QWidget;
        auto* columns = new QHBoxLayout(content);
        columns->setContentsMargins(0, 0, 0, 0);
        for (const Category& c : shown) {
            auto* column = new QWidget;
            auto* col_layout = new QVBoxLayout(column);
            col_layout->setAlignment(Qt::AlignTop);
            col_layout->setSpacing(5);
            for (const auto& [shortcut, result] : c.entries) {
                if (shortcut.isEmpty())
                    continue;
                col_layout->addWidget(card(shortcut, result, true));
            }
            columns->addWidget(column);
        }
        if (own_block) {
            // The own row and the three columns scroll together.
            auto* both = new QWidget;
            auto* both_layout = new QVBoxLayout(both);
            both_layout->setContentsMargins(0, 0, 0, 0);
            both_layout->addWidget(own_block);
            both_layout->addLayout(header);  // the columns' captions scroll with them
            both_layout->addWidget(content);
            content = both;
        }
        QScrollArea* area = make_scroll_area(scroll, content);
        area->setAccessibleName(QStringLiteral("Raccourcis des langues actives"));
        main_layout->addWidget(area, 1);
    } else {
        auto* tabs = new QHBoxLayout;
        tabs->setContentsMargins(10, 0, 10, 10);
        tabs->setSpacing(0);  // the buttons' own padding separates them; narrow sizes need the room
        stack = new QStackedWidget;
        const int cols = columns_for(help_size);
        std::vector<std::pair<Category, bool>> pages;  // bool: language shortcuts
        if (!own.empty())
            pages.emplace_back(Category{QStringLiteral("Mes raccourcis"), own}, false);
        for (const Category& c : shown)
            pages.emplace_back(c, true);
        for (const auto& [c, language] : pages) {
            auto* btn = new QPushButton(c.name);
            btn->setCursor(Qt::PointingHandCursor);
            btn->setAccessibleDescription(QStringLiteral("Onglet des raccourcis"));
            btn->setProperty(focus_ring::RADIUS_PROPERTY, 4);
            const int number = static_cast<int>(tab_btns.size());
            connect(btn, &QPushButton::clicked, this, [this, number] { switch_tab(number); });
            tabs->addWidget(btn);
            tab_btns.append(btn);

            auto* content = new QWidget;
            auto* grid = new QGridLayout(content);
            grid->setAlignment(Qt::AlignTop);
            grid->setSpacing(8);
            int i = 0;
            for (const auto& [shortcut, result] : c.entries) {
                if (shortcut.isEmpty())
                    continue;
                grid->addWidget(card(shortcut, result, language), i / cols, i % cols);
                ++i;
            }
            QScrollArea* area = make_scroll_area(scroll, content);
            area->setAccessibleName(QStringLiteral("Raccourcis : %1").arg(c.name));
            stack->addWidget(area);
        }
        main_layout->addLayout(tabs);
        main_layout->addWidget(stack, 1);
        if (!tab_btns.isEmpty())
            switch_tab(0);
    }

    QFrame* tip = theme::make_tip_box(theme_name);
    auto* tip_layout = new QHBoxLayout(tip);
    tip_layout->setContentsMargins(15, 10, 15, 10);
    QLabel* bulb = theme::make_image_label(assets_dir, QStringLiteral("icons/bulb.png"), 16);
    if (bulb->pixmap().isNull())
        delete bulb;
    else
        tip_layout->addWidget(bulb);
    auto* tip_text =
        new QLabel(QStringLiteral("Astuce : Tapez la combinaison puis la lettre (ex: 'a donne á)"));
    tip_text->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11px; border: none; background: transparent;")
            .arg(colors.value(QStringLiteral("primary_text"))));
    tip_text->setWordWrap(true);
    tip_layout->addWidget(tip_text, 1);
    main_layout->addWidget(tip);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 10, 0, 0);
    if (help_size == QLatin1String("small"))
        bottom->setSpacing(0);
    btn_pin = new QPushButton(QStringLiteral(" Toujours visible"));
    btn_pin->setIcon(QIcon(theme::asset_path(assets_dir, QStringLiteral("icons/pin.png"))));
    btn_pin->setCursor(Qt::PointingHandCursor);
    btn_pin->setStyleSheet(pin_style(is_topmost));
    btn_pin->setAccessibleName(QStringLiteral("Toujours visible"));
    btn_pin->setAccessibleDescription(
        QStringLiteral("Garde l'antisèche au-dessus des autres fenêtres"));
    connect(btn_pin, &QPushButton::clicked, this, &HelpWindow::toggle_topmost);
    btn_close = new QPushButton(QStringLiteral("X Fermer"));
    btn_close->setCursor(Qt::PointingHandCursor);
    btn_close->setAccessibleName(QStringLiteral("Fermer"));
    btn_close->setDefault(true);
    btn_close->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: white; font-weight: bold;"
                       " padding: %3; border-radius: 6px; border: 1px solid %1; }\n"
                       "QPushButton:hover { background-color: %2; }")
            .arg(colors.value(QStringLiteral("primary")),
                 colors.value(QStringLiteral("primary_hover")), button_padding()));
    connect(btn_close, &QPushButton::clicked, this, &QDialog::close);
    bottom->addWidget(btn_pin);
    bottom->addStretch();
    bottom->addWidget(btn_close);
    main_layout->addLayout(bottom);
}

QFrame* HelpWindow::create_shortcut_card(const QString& shortcut, const QString& result,
                                         bool toggle) {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("shortcut_card"));
    card->setFixedSize(180, 35);
    card->setStyleSheet(
        QStringLiteral("QFrame#shortcut_card { background-color: %1;"
                       " border-radius: 6px; border: 1px solid %2; }")
            .arg(colors.value(QStringLiteral("bg_input")), colors.value(QStringLiteral("border"))));
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(toggle ? 8 : 15, 0, 15, 0);
    QCheckBox* box = nullptr;
    if (toggle) {
        box = new QCheckBox(card);
        apply_checkbox_style(box, assets_dir, colors);
        box->setObjectName(QStringLiteral("card_toggle"));
        box->setAccessibleName(QStringLiteral("Activer %1").arg(shortcut));
        box->setToolTip(QStringLiteral("Décochez pour que « %1 » reste tel que tapé, dans toutes "
                                       "les langues.")
                            .arg(shortcut));
        layout->addWidget(box);
    }

    auto* lbl_short = new QLabel(without_ligatures(shortcut));
    lbl_short->setObjectName(QStringLiteral("card_shortcut"));
    lbl_short->setMinimumWidth(30);
    lbl_short->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; font-weight: bold;"
                                            " border: none; background: transparent;")
                                 .arg(colors.value(QStringLiteral("primary"))));
    auto* arrow = new QLabel(QStringLiteral("→"));
    arrow->setAlignment(Qt::AlignCenter);
    arrow->setStyleSheet(QStringLiteral("color: %1; font-size: 13px; border: none;"
                                        " background: transparent;")
                             .arg(colors.value(QStringLiteral("text_secondary"))));
    auto* lbl_res = new QLabel(without_ligatures(result));
    lbl_res->setObjectName(QStringLiteral("card_result"));
    lbl_res->setMinimumWidth(30);
    lbl_res->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbl_res->setStyleSheet(QStringLiteral("color: %1; font-size: 15px; font-weight: bold;"
                                          " border: none; background: transparent;")
                               .arg(colors.value(QStringLiteral("text_main"))));
    auto* conflict = new QLabel(QStringLiteral("⚠"));
    conflict->setObjectName(QStringLiteral("card_conflict"));
    conflict->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; border: none;"
                                           " background: transparent;")
                                .arg(colors.value(QStringLiteral("text_secondary"))));
    conflict->setVisible(false);
    layout->addWidget(lbl_short);
    layout->addWidget(conflict);
    layout->addWidget(arrow, 1);
    layout->addWidget(lbl_res);
    if (box) {
        const bool on =
            !engine->language_manager->active_tables()->is_disabled(shortcut.toStdString());
        box->setChecked(on);
        _show_card_state(card, on);
        toggles.insert(shortcut, box);
        connect(box, &QCheckBox::toggled, this,
                [this, shortcut](bool checked) { set_shortcut_on(shortcut, checked); });
    }
    return card;
}

void HelpWindow::switch_tab(int index) {
    if (!stack || index < 0 || index >= stack->count())
        return;
    stack->setCurrentIndex(index);
    for (int i = 0; i < tab_btns.size(); ++i)
        tab_btns[i]->setStyleSheet(tab_style(i == index));
}

void HelpWindow::toggle_topmost() {
    is_topmost = !is_topmost;
    const QRect geometry = this->geometry();
    setWindowFlag(Qt::WindowStaysOnTopHint, is_topmost);
    btn_pin->setStyleSheet(pin_style(is_topmost));
    setGeometry(geometry);
    show();
}
