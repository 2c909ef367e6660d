#include "gui/shortcuts_window.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

#include "config/file_io.h"
#include "core/active_tables.h"
#include "core/engine.h"
#include "core/own_shortcuts.h"
#include "gui/components.h"
#include "gui/dialog_hooks.h"
#include "gui/focus_ring.h"

namespace {

using settings::TextPairs;

constexpr int COLUMN_SHORTCUT = 0;
constexpr int COLUMN_REPLACEMENT = 1;
constexpr int COLUMN_CHECK = 2;
// Items of one kind an import's question lists; the rest are counted.
constexpr std::size_t LISTED = 12;

QString text_of(const std::string& text) { return QString::fromStdString(text); }

QString quoted(const QString& shortcut) { return QStringLiteral("« %1 »").arg(shortcut); }

// "1 raccourci", "3 raccourcis".
QString count_of(std::size_t n, const QString& one, const QString& many) {
    return n == 1 ? QStringLiteral("1 %1").arg(one) : QStringLiteral("%1 %2").arg(n).arg(many);
}

// The dialogs' button looks, with a muted look while a button cannot be used.
QString with_disabled_look(const QString& style, const Palette& colors) {
    return style + QStringLiteral("\nQPushButton:disabled { background-color: %1; color: %2; }")
                       .arg(colors.value(QStringLiteral("border")),
                            colors.value(QStringLiteral("text_secondary")));
}

// The tables in effect, with `own` in place of the user's own shortcuts.
shortcuts::ActiveTables tables_with(const OrvaLumeEngine& engine, const TextPairs& own) {
    std::vector<shortcuts::Table> tables = engine.language_manager->active_tables()->tables();
    shortcuts::Table own_table{shortcuts::OWN_TABLE_NAME, shortcuts::Origin::own, false,
                               own_shortcuts::load(own).table};
    if (!tables.empty() && tables.front().origin == shortcuts::Origin::own)
        tables.front() = std::move(own_table);
    else
        tables.insert(tables.begin(), std::move(own_table));
    return shortcuts::ActiveTables(std::move(tables),
                                   engine.config->get(settings::DISABLED_SHORTCUTS));
}

// The own table's entry for `shortcut` (UTF-8), if it is there.
std::optional<shortcuts::Hit> own_hit(const shortcuts::ActiveTables& tables,
                                      const std::string& shortcut) {
    const ReplacementTable& own = *tables.tables().front().entries;
    for (std::size_t i = 0; i < own.size(); ++i)
        if (own[i].shortcut_utf8 == shortcut)
            return shortcuts::Hit{0, i};
    return std::nullopt;
}

// The first of `lines`, and how many more there are.
QString first_of(const QStringList& lines) {
    if (lines.size() <= 1)
        return lines.value(0);
    return QStringLiteral("%1 (et %2 autre%3)")
        .arg(lines.first())
        .arg(lines.size() - 1)
        .arg(lines.size() > 2 ? QStringLiteral("s") : QString());
}

// Up to LISTED items, then how many are left.
QString listed(const QStringList& items) {
    QStringList shown = items.mid(0, static_cast<qsizetype>(LISTED));
    if (items.size() > static_cast<qsizetype>(LISTED))
        shown << QStringLiteral("… et %1 autres").arg(items.size() - LISTED);
    return shown.join(QStringLiteral(", "));
}

}  // namespace

ShortcutsWindow::FileChooser& ShortcutsWindow::file_chooser() {
    static FileChooser chooser;
    return chooser;
}

ShortcutsWindow::ShortcutsWindow(QWidget* parent, OrvaLumeEngine* engine_)
    : QDialog(parent), engine(engine_), assets_dir(theme::assets_dir()) {
    colors = Theme::get_colors(engine->config->get(settings::THEME));
    setWindowTitle(QStringLiteral("Mes raccourcis"));
    setFixedSize(600, 560);
    setStyleSheet(theme::dialog_base_style(colors, theme::label_rule_text_main(colors)));
    theme::set_window_icon(this, assets_dir, QStringLiteral("icons/book.ico"));
    _build_ui();
    _refresh();
    _check_fields();
    focus_ring::install(this, colors);
    // What this dialog shows can change elsewhere: the cheat sheet switches shortcuts off, the
    // languages window adds extra languages, the main window changes the main one.
    connect(engine->config.get(), &ConfigManager::changed, this, [this](const std::string& key) {
        if (key == settings::CUSTOM_SHORTCUTS.key || key == settings::DISABLED_SHORTCUTS.key ||
            key == settings::EXTRA_LANGUAGES.key || key == settings::LANGUAGE.key)
            _refresh_later();
    });
}

ShortcutsWindow::~ShortcutsWindow() { engine->listener->set_paused(false); }

void ShortcutsWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange)
        engine->listener->set_paused(isActiveWindow());
    QDialog::changeEvent(event);
}

void ShortcutsWindow::_build_ui() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 25, 30, 20);

    layout->addWidget(theme::make_section_caption(QStringLiteral("MES RACCOURCIS"), colors));
    auto* hint = new QLabel(QStringLiteral(
        "Vos raccourcis passent avant ceux des langues, dans toutes vos applications. Un "
        "raccourci compte de 2 à 5 caractères, son remplacement 32 au plus. Tant que cette "
        "fenêtre est active, OrvaLume ne remplace rien : tapez vos raccourcis tels quels."));
    hint->setWordWrap(true);
    hint->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(colors.value("text_secondary")));
    layout->addWidget(hint);

    table = new QTableWidget(0, 3);
    table->setHorizontalHeaderLabels(
        {QStringLiteral("Tapez"), QStringLiteral("Obtenez"), QStringLiteral("Vérification")});
    table->setAccessibleName(QStringLiteral("Liste de mes raccourcis"));
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setTabKeyNavigation(false);  // Tab leaves the list, as in the other dialogs
    table->verticalHeader()->setVisible(false);
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideRight);
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(COLUMN_SHORTCUT, QHeaderView::Fixed);
    header->setSectionResizeMode(COLUMN_REPLACEMENT, QHeaderView::Fixed);
    header->setSectionResizeMode(COLUMN_CHECK, QHeaderView::Stretch);
    table->setColumnWidth(COLUMN_SHORTCUT, 90);
    table->setColumnWidth(COLUMN_REPLACEMENT, 130);
    header->setHighlightSections(false);
    table->setStyleSheet(
        QStringLiteral(
            "QTableWidget { background-color: %1; color: %2; border: 1px solid %3;"
            " border-radius: 8px; font-size: 13px; outline: none; gridline-color: transparent; }"
            " QTableWidget::item { padding: 4px 6px; }"
            " QTableWidget::item:focus { background-color: transparent; }"
            " QTableWidget::item:selected { background-color: %5; color: white; }"
            " QTableWidget:focus { border: 1px solid %5; }"
            " QHeaderView::section { background-color: %1; color: %6; border: none;"
            " border-bottom: 1px solid %3; padding: 4px 6px; font-size: 11px; font-weight: bold; }"
            " QScrollBar:vertical { border: none; background: %1; width: 6px; border-radius: 3px; }"
            " QScrollBar::handle:vertical { background: %5; min-height: 20px; border-radius: 3px; }"
            " QScrollBar::handle:vertical:hover { background: %4; }"
            " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"
            " { border: none; background: none; height: 0px; }")
            .arg(colors.value("bg_input"), colors.value("text_main"), colors.value("border"),
                 colors.value("primary_hover"), colors.value("primary"),
                 colors.value("text_secondary")));
    layout->addWidget(table, 1);

    auto* list_row = new QHBoxLayout;
    list_row->addStretch();
    btn_edit = new QPushButton(QStringLiteral("Modifier"));
    btn_remove = new QPushButton(QStringLiteral("Retirer"));
    for (QPushButton* button : {btn_edit, btn_remove}) {
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(with_disabled_look(theme::secondary_button_style(colors), colors));
        list_row->addWidget(button);
    }
    btn_edit->setAccessibleName(QStringLiteral("Modifier le raccourci choisi"));
    btn_remove->setAccessibleName(QStringLiteral("Retirer le raccourci choisi"));
    layout->addLayout(list_row);

    edit_caption = theme::make_section_caption(QStringLiteral("AJOUTER"), colors);
    layout->addWidget(edit_caption);
    auto* fields = new QHBoxLayout;
    const QString field_look =
        QStringLiteral(
            "QLineEdit { background-color: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
            " padding: 8px 10px; font-size: 13px; }"
            " QLineEdit:focus { border: 1px solid %4; }")
            .arg(colors.value("bg_input"), colors.value("text_main"), colors.value("border"),
                 colors.value("primary"));
    edit_shortcut = new QLineEdit;
    edit_shortcut->setPlaceholderText(QStringLiteral("Raccourci (ex. =x)"));
    edit_shortcut->setAccessibleName(QStringLiteral("Raccourci à taper"));
    edit_shortcut->setMaxLength(64);  // longer is refused anyway; the check says why
    edit_replacement = new QLineEdit;
    edit_replacement->setPlaceholderText(QStringLiteral("Remplacement (ex. ×)"));
    edit_replacement->setAccessibleName(QStringLiteral("Remplacement"));
    edit_replacement->setMaxLength(256);
    edit_replacement->setStyleSheet(field_look);
    // A shortcut is typed in a typeface without ligatures: "->" stays two characters.
    edit_shortcut->setStyleSheet(field_look +
                                 QStringLiteral(" QLineEdit { font-family: \"DejaVu Sans Mono\","
                                                " \"Consolas\", monospace; }"));
    fields->addWidget(edit_shortcut, 2);
    fields->addWidget(edit_replacement, 3);
    btn_add = new QPushButton(QStringLiteral("Ajouter"));
    btn_add->setCursor(Qt::PointingHandCursor);
    btn_add->setStyleSheet(with_disabled_look(theme::main_button_style(colors), colors));
    fields->addWidget(btn_add);
    btn_cancel_edit = new QPushButton(QStringLiteral("Annuler"));
    btn_cancel_edit->setCursor(Qt::PointingHandCursor);
    btn_cancel_edit->setStyleSheet(theme::secondary_button_style(colors));
    btn_cancel_edit->setAccessibleName(QStringLiteral("Annuler la modification"));
    btn_cancel_edit->setVisible(false);
    fields->addWidget(btn_cancel_edit);
    layout->addLayout(fields);

    check_label = new QLabel;
    check_label->setWordWrap(true);
    check_label->setMinimumHeight(34);
    check_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    check_label->setAccessibleName(QStringLiteral("Vérification du raccourci"));
    check_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    check_label->setTextFormat(Qt::RichText);
    layout->addWidget(check_label);

    status_label = new QLabel;
    status_label->setWordWrap(true);
    status_label->setAccessibleName(QStringLiteral("Résultat de l'export ou de l'import"));
    status_label->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(colors.value("text_secondary")));
    layout->addWidget(status_label);

    auto* bottom = new QHBoxLayout;
    btn_export = new QPushButton(QStringLiteral("Exporter…"));
    btn_import = new QPushButton(QStringLiteral("Importer…"));
    btn_export->setAccessibleName(QStringLiteral("Exporter mes raccourcis dans un fichier"));
    btn_import->setAccessibleName(QStringLiteral("Importer des raccourcis d'un fichier"));
    for (QPushButton* button : {btn_export, btn_import}) {
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(theme::secondary_button_style(colors));
        bottom->addWidget(button);
    }
    bottom->addStretch();
    btn_close = new QPushButton(QStringLiteral("Fermer"));
    btn_close->setCursor(Qt::PointingHandCursor);
    btn_close->setStyleSheet(theme::main_button_style(colors));
    bottom->addWidget(btn_close);
    layout->addLayout(bottom);

    // Enter in a field adds; nothing closes the dialog by itself but "Fermer" and Escape.
    for (QPushButton* button :
         {btn_edit, btn_remove, btn_add, btn_cancel_edit, btn_export, btn_import, btn_close})
        button->setAutoDefault(false);
    setTabOrder(table, btn_edit);
    setTabOrder(btn_edit, btn_remove);
    setTabOrder(btn_remove, edit_shortcut);
    setTabOrder(edit_shortcut, edit_replacement);
    setTabOrder(edit_replacement, btn_add);
    setTabOrder(btn_add, btn_cancel_edit);
    setTabOrder(btn_cancel_edit, btn_export);
    setTabOrder(btn_export, btn_import);
    setTabOrder(btn_import, btn_close);

    connect(table, &QTableWidget::itemSelectionChanged, this, &ShortcutsWindow::_update_buttons);
    connect(table, &QTableWidget::itemActivated, this, &ShortcutsWindow::edit_selected);
    connect(btn_edit, &QPushButton::clicked, this, &ShortcutsWindow::edit_selected);
    connect(btn_remove, &QPushButton::clicked, this, &ShortcutsWindow::remove_selected);
    connect(edit_shortcut, &QLineEdit::textChanged, this, &ShortcutsWindow::_check_fields);
    connect(edit_replacement, &QLineEdit::textChanged, this, &ShortcutsWindow::_check_fields);
    connect(edit_shortcut, &QLineEdit::returnPressed, this, &ShortcutsWindow::add_or_save);
    connect(edit_replacement, &QLineEdit::returnPressed, this, &ShortcutsWindow::add_or_save);
    connect(btn_add, &QPushButton::clicked, this, &ShortcutsWindow::add_or_save);
    connect(btn_cancel_edit, &QPushButton::clicked, this, &ShortcutsWindow::cancel_edit);
    connect(btn_export, &QPushButton::clicked, this, &ShortcutsWindow::export_file);
    connect(btn_import, &QPushButton::clicked, this, &ShortcutsWindow::import_file);
    connect(btn_close, &QPushButton::clicked, this, &QDialog::accept);
}

QString ShortcutsWindow::_shortcut_at(int row) const {
    const QTableWidgetItem* item = table->item(row, COLUMN_SHORTCUT);
    return item ? item->data(Qt::UserRole).toString() : QString();
}

TextPairs ShortcutsWindow::entries() const {
    return engine->config->get(settings::CUSTOM_SHORTCUTS);
}

void ShortcutsWindow::_refresh_later() {
    if (refresh_pending_)
        return;
    refresh_pending_ = true;
    // After the other followers of the change (the language tables) have run.
    QTimer::singleShot(0, this, [this] {
        if (!refresh_pending_)
            return;
        _refresh();
        _check_fields();
    });
}

void ShortcutsWindow::_refresh() {
    refresh_pending_ = false;
    const TextPairs own = entries();
    const QString selected = table->currentRow() >= 0 && table->item(table->currentRow(), 0)
                                 ? _shortcut_at(table->currentRow())
                                 : QString();
    const shortcuts::ActiveTables tables = tables_with(*engine, own);

    // Each own shortcut's conflicts, as winner or as loser.
    std::map<std::string, QStringList> lines;
    for (const shortcuts::Conflict& conflict : shortcuts::find_conflicts(tables)) {
        const QString line = text_of(shortcuts::describe(tables, conflict));
        if (conflict.loser.table == 0)
            lines[tables.entry(conflict.loser).shortcut_utf8] << line;
        if (conflict.winner && conflict.winner->table == 0)
            lines[tables.entry(*conflict.winner).shortcut_utf8] << line;
    }

    const QSignalBlocker blocker(table);
    table->setRowCount(static_cast<int>(own.size()));
    std::size_t used = 0;
    for (std::size_t i = 0; i < own.size(); ++i) {
        const auto& [shortcut, replacement] = own[i];
        const int row = static_cast<int>(i);
        QString check;
        QString tip;
        if (const std::string why = own_shortcuts::problem(shortcut, replacement); !why.empty()) {
            check = QStringLiteral("✗ Ignoré : ") + text_of(why);
        } else if (++used > own_shortcuts::MAX_COUNT) {
            check = QStringLiteral("✗ Ignoré : au-delà de la limite de %1 raccourcis.")
                        .arg(own_shortcuts::MAX_COUNT);
        } else if (const auto found = lines.find(shortcut); found != lines.end()) {
            check = QStringLiteral("⚠ ") + first_of(found->second);
            tip = found->second.join(QLatin1Char('\n'));
        } else {
            check = QStringLiteral("✓");
            tip = QStringLiteral("Aucun conflit");
        }
        auto* cell_shortcut = new QTableWidgetItem(text_of(shortcut));
        cell_shortcut->setData(Qt::UserRole, text_of(shortcut));
        auto* cell_replacement = new QTableWidgetItem(without_ligatures(text_of(replacement)));
        cell_replacement->setData(Qt::UserRole, text_of(replacement));
        auto* cell_check = new QTableWidgetItem(without_ligatures(check));
        cell_check->setToolTip(tip.isEmpty() ? check : tip);
        QFont bold = shortcut_font(table->font());
        bold.setBold(true);
        cell_shortcut->setFont(bold);
        table->setItem(row, COLUMN_SHORTCUT, cell_shortcut);
        table->setItem(row, COLUMN_REPLACEMENT, cell_replacement);
        table->setItem(row, COLUMN_CHECK, cell_check);
    }
    int reselect = -1;
    for (int row = 0; row < table->rowCount() && !selected.isEmpty(); ++row)
        if (_shortcut_at(row) == selected)
            reselect = row;
    if (reselect >= 0)
        table->selectRow(reselect);
    else
        table->clearSelection();
    if (editing_ >= table->rowCount())
        cancel_edit();
    _update_buttons();
}

void ShortcutsWindow::_check_fields() {
    const std::string shortcut = edit_shortcut->text().toStdString();
    const std::string replacement = edit_replacement->text().toStdString();
    const QString main = colors.value(QStringLiteral("text_main"));
    const auto show = [&](const QString& text, const QString& color, bool ok) {
        check_text_ = text;
        check_label->setText(shortcut_line_html(without_ligatures(text)));
        check_label->setAccessibleDescription(text);
        check_label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(color));
        fields_ok_ = ok;
        _update_buttons();
    };
    if (shortcut.empty() && replacement.empty()) {
        show(QStringLiteral("Tapez un raccourci de 2 à 5 caractères et le texte qui le remplace."),
             colors.value(QStringLiteral("text_secondary")), false);
        return;
    }
    if (const std::string why = own_shortcuts::problem(shortcut, replacement); !why.empty()) {
        show(QStringLiteral("✗ ") + text_of(why), main, false);
        return;
    }
    TextPairs own = entries();
    for (std::size_t i = 0; i < own.size(); ++i) {
        if (own[i].first == shortcut && static_cast<int>(i) != editing_) {
            show(QStringLiteral("✗ %1 est déjà dans vos raccourcis : modifiez-le plutôt.")
                     .arg(quoted(text_of(shortcut))),
                 main, false);
            return;
        }
    }
    if (editing_ >= 0 && editing_ < static_cast<int>(own.size())) {
        own[static_cast<std::size_t>(editing_)] = {shortcut, replacement};
    } else if (own.size() >= own_shortcuts::MAX_COUNT) {
        show(QStringLiteral("✗ Vous avez déjà %1 raccourcis, la limite.")
                 .arg(own_shortcuts::MAX_COUNT),
             main, false);
        return;
    } else {
        own.emplace_back(shortcut, replacement);
    }
    const shortcuts::ActiveTables tables = tables_with(*engine, own);
    QStringList lines;
    if (const std::optional<shortcuts::Hit> hit = own_hit(tables, shortcut))
        for (const shortcuts::Conflict& conflict : shortcuts::conflicts_of(tables, *hit))
            lines << text_of(shortcuts::describe(tables, conflict));
    if (lines.isEmpty()) {
        show(editing_ >= 0 ? QStringLiteral("✓ Prêt à être enregistré, sans conflit.")
                           : QStringLiteral("✓ Prêt à être ajouté, sans conflit."),
             colors.value(QStringLiteral("success_text")), true);
        return;
    }
    show(QStringLiteral("⚠ Conflit : ") + lines.join(QStringLiteral(" ; ")), main, true);
}

void ShortcutsWindow::_update_buttons() {
    const bool selected = table->currentRow() >= 0 && !table->selectedItems().isEmpty();
    btn_edit->setEnabled(selected);
    btn_remove->setEnabled(selected);
    btn_add->setEnabled(fields_ok_);
}

bool ShortcutsWindow::_check_write(bool ok, const QString& reason) {
    if (!ok)
        dialog_hooks::show_config_write_failure(this, colors, engine->config->user_config_path,
                                                reason);
    return ok;
}

bool ShortcutsWindow::_store(const TextPairs& own) {
    const SaveResult saved = engine->config->set(settings::CUSTOM_SHORTCUTS, own);
    _refresh();  // the tables already follow: the value is in place even when not written
    return _check_write(saved.ok, saved.error);
}

void ShortcutsWindow::add_or_save() {
    _check_fields();
    if (!fields_ok_)
        return;
    const QString shortcut = edit_shortcut->text();
    TextPairs own = entries();
    const std::pair<std::string, std::string> entry{shortcut.toStdString(),
                                                    edit_replacement->text().toStdString()};
    if (editing_ >= 0 && editing_ < static_cast<int>(own.size()))
        own[static_cast<std::size_t>(editing_)] = entry;
    else
        own.push_back(entry);
    cancel_edit();  // empties the fields
    _store(own);
    for (int row = 0; row < table->rowCount(); ++row)
        if (_shortcut_at(row) == shortcut)
            table->selectRow(row);
    edit_shortcut->setFocus();
}

void ShortcutsWindow::edit_selected() {
    const int row = table->currentRow();
    if (row < 0 || table->selectedItems().isEmpty())
        return;
    editing_ = row;
    const QString shortcut = _shortcut_at(row);
    edit_caption->setText(QStringLiteral("MODIFIER %1").arg(quoted(without_ligatures(shortcut))));
    btn_add->setText(QStringLiteral("Enregistrer"));
    btn_add->setAccessibleName(QStringLiteral("Enregistrer la modification"));
    btn_cancel_edit->setVisible(true);
    edit_shortcut->setText(shortcut);
    edit_replacement->setText(table->item(row, COLUMN_REPLACEMENT)->data(Qt::UserRole).toString());
    _check_fields();
    edit_replacement->setFocus();
    edit_replacement->selectAll();
}

void ShortcutsWindow::cancel_edit() {
    editing_ = -1;
    edit_caption->setText(QStringLiteral("AJOUTER"));
    btn_add->setText(QStringLiteral("Ajouter"));
    btn_add->setAccessibleName(QStringLiteral("Ajouter le raccourci"));
    btn_cancel_edit->setVisible(false);
    edit_shortcut->clear();
    edit_replacement->clear();
    _check_fields();
}

void ShortcutsWindow::remove_selected() {
    const int row = table->currentRow();
    if (row < 0 || table->selectedItems().isEmpty())
        return;
    TextPairs own = entries();
    if (row >= static_cast<int>(own.size()))
        return;
    if (editing_ >= 0)
        cancel_edit();
    own.erase(own.begin() + row);
    _store(own);
    if (table->rowCount() > 0)
        table->selectRow(std::min(row, table->rowCount() - 1));
    table->setFocus();
}

void ShortcutsWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete && table->hasFocus()) {
        remove_selected();
        return;
    }
    if (event->key() == Qt::Key_Escape && editing_ >= 0) {
        cancel_edit();
        return;
    }
    QDialog::keyPressEvent(event);
}

namespace {

QString choose_file(QWidget* parent, bool save, const QString& suggested) {
    if (const ShortcutsWindow::FileChooser& chooser = ShortcutsWindow::file_chooser())
        return chooser(parent, save, suggested);
    const QString filter = QStringLiteral("Raccourcis OrvaLume (*.json)");
    return save ? QFileDialog::getSaveFileName(parent, QStringLiteral("Exporter mes raccourcis"),
                                               suggested, filter)
                : QFileDialog::getOpenFileName(parent, QStringLiteral("Importer des raccourcis"),
                                               QFileInfo(suggested).absolutePath(), filter);
}

void tell(QWidget* parent, const Palette& colors, QMessageBox::Icon icon, const QString& title,
          const QString& text, const QString& detail) {
    QMessageBox box(parent);
    box.setIcon(icon);
    box.setWindowTitle(title);
    box.setText(text);
    box.setInformativeText(detail);
    box.setStandardButtons(QMessageBox::Ok);
    theme::style_message_box(box, colors);
    dialog_hooks::exec_message_box(box);
}

}  // namespace

void ShortcutsWindow::export_file() {
    const QString path =
        choose_file(this, true, QDir::home().filePath(QStringLiteral("raccourcis-orvalume.json")));
    if (path.isEmpty())
        return;
    const TextPairs own = entries();
    const std::vector<std::string> disabled = engine->config->get(settings::DISABLED_SHORTCUTS);
    const std::string text = own_shortcuts::export_text(own, disabled);
    const QString failure = file_io::write_atomically(
        path, QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())));
    if (!failure.isEmpty()) {
        tell(this, colors, QMessageBox::Warning, QStringLiteral("Exporter mes raccourcis"),
             QStringLiteral("Impossible d'écrire le fichier :\n%1")
                 .arg(QDir::toNativeSeparators(path)),
             QStringLiteral("Raison : %1").arg(failure));
        return;
    }
    status_label->setText(
        QStringLiteral("✓ %1 et %2 exportés dans %3.")
            .arg(count_of(own.size(), QStringLiteral("raccourci"), QStringLiteral("raccourcis")),
                 count_of(disabled.size(), QStringLiteral("désactivé"),
                          QStringLiteral("désactivés")),
                 QDir::toNativeSeparators(path)));
}

void ShortcutsWindow::import_file() {
    const QString title = QStringLiteral("Importer des raccourcis");
    const QString path =
        choose_file(this, false, QDir::home().filePath(QStringLiteral("raccourcis-orvalume.json")));
    if (path.isEmpty())
        return;
    const QString shown_path = QDir::toNativeSeparators(path);
    const own_shortcuts::ImportFile read = own_shortcuts::read_exchange_path(path);
    const std::string& error = read.error;
    if (!error.empty()) {
        tell(this, colors, QMessageBox::Warning, title,
             QStringLiteral("Ce fichier ne peut pas être importé :\n%1").arg(shown_path),
             text_of(error) + QStringLiteral("\nVos raccourcis n'ont pas changé."));
        return;
    }

    const std::vector<std::string> disabled = engine->config->get(settings::DISABLED_SHORTCUTS);
    const own_shortcuts::ImportPlan plan = own_shortcuts::plan_import(entries(), disabled, read);
    QStringList details;
    QStringList added, replaced, switched_off, skipped;
    for (const auto& [shortcut, replacement] : plan.added)
        added << QStringLiteral("%1 → %2").arg(quoted(text_of(shortcut)), text_of(replacement));
    for (const own_shortcuts::Replaced& r : plan.replaced)
        replaced << QStringLiteral("%1 : %2 → %3")
                        .arg(quoted(text_of(r.shortcut)), text_of(r.before), text_of(r.after));
    for (const std::string& shortcut : plan.newly_disabled)
        switched_off << quoted(text_of(shortcut));
    for (const std::string& line : read.skipped)
        skipped << text_of(line);
    if (!added.isEmpty())
        details << QStringLiteral("À ajouter : ") + listed(added);
    if (!replaced.isEmpty())
        details << QStringLiteral("À remplacer : ") + listed(replaced);
    if (!switched_off.isEmpty())
        details << QStringLiteral("À désactiver dans les langues : ") + listed(switched_off);
    if (plan.over_limit != 0)
        details << (plan.over_limit == 1
                        ? QStringLiteral("Au-delà de la limite de %1 raccourcis : 1 ne sera pas "
                                         "ajouté.")
                              .arg(own_shortcuts::MAX_COUNT)
                        : QStringLiteral("Au-delà de la limite de %1 raccourcis : %2 ne seront "
                                         "pas ajoutés.")
                              .arg(own_shortcuts::MAX_COUNT)
                              .arg(plan.over_limit));
    if (!skipped.isEmpty())
        details << QStringLiteral("Laissés de côté :\n") +
                       skipped.mid(0, 20).join(QLatin1Char('\n'));

    if (plan.changes_nothing()) {
        tell(this, colors, QMessageBox::Information, title,
             QStringLiteral("Rien à importer : vos raccourcis contiennent déjà tout ce fichier."),
             details.join(QStringLiteral("\n\n")));
        return;
    }
    QStringList parts;
    if (!plan.added.empty())
        parts << QStringLiteral("ajoute ") + count_of(plan.added.size(),
                                                      QStringLiteral("raccourci"),
                                                      QStringLiteral("raccourcis"));
    if (!plan.replaced.empty())
        parts << QStringLiteral("en remplace %1").arg(plan.replaced.size());
    if (!plan.newly_disabled.empty())
        parts << QStringLiteral("désactive ") + count_of(plan.newly_disabled.size(),
                                                         QStringLiteral("raccourci des langues"),
                                                         QStringLiteral("raccourcis des langues"));
    QString summary = parts.size() > 1 ? parts.mid(0, parts.size() - 1).join(QStringLiteral(", ")) +
                                             QStringLiteral(" et ") + parts.last()
                                       : parts.first();
    QMessageBox box(this);
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(title);
    box.setText(QStringLiteral("Ce fichier %1. Importer ?").arg(summary));
    box.setInformativeText(details.join(QStringLiteral("\n\n")));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Importer"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Annuler"));
    box.setDefaultButton(QMessageBox::No);
    theme::style_message_box(box, colors);
    if (dialog_hooks::exec_message_box(box) != QMessageBox::Yes)
        return;

    if (!plan.added.empty() || !plan.replaced.empty())
        if (!_store(plan.own_after))
            return;
    if (!plan.newly_disabled.empty()) {
        const SaveResult saved =
            engine->config->set(settings::DISABLED_SHORTCUTS, plan.disabled_after);
        if (!_check_write(saved.ok, saved.error))
            return;
    }
    status_label->setText(QStringLiteral("✓ Importé de %1 : %2.").arg(shown_path, summary));
}
