#include "gui/excluded_apps_window.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "core/engine.h"
#include "gui/edition.h"

namespace {

// The dialogs' button looks, with a muted look while a button cannot be used.
QString with_disabled_look(const QString& style, const Palette& colors) {
    return style + QStringLiteral("\nQPushButton:disabled { background-color: %1; color: %2; }")
                       .arg(colors.value(QStringLiteral("border")),
                            colors.value(QStringLiteral("text_secondary")));
}

}  // namespace

ExcludedAppsWindow::ExcludedAppsWindow(QWidget* parent, OrvaLumeEngine* engine_,
                                       const std::vector<std::string>& names)
    : QDialog(parent), engine(engine_), assets_dir(theme::assets_dir()) {
    colors = Theme::get_colors(engine->config->get(settings::THEME));
    previous_application = QString::fromStdString(engine->previous_application()).trimmed();
    setWindowTitle(QStringLiteral("Applications exclues"));
    setFixedSize(460, 470);
    setStyleSheet(theme::dialog_base_style(colors, theme::label_rule_text_main(colors)));
    theme::set_window_icon(this, assets_dir, QStringLiteral("icons/settings.ico"));
    build_ui();
    for (const std::string& name : names)
        if (_find(QString::fromStdString(name)) < 0 &&
            !QString::fromStdString(name).trimmed().isEmpty())
            list->addItem(QString::fromStdString(name).trimmed());
    _update_buttons();
}

void ExcludedAppsWindow::build_ui() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 25, 30, 20);

    layout->addWidget(theme::make_section_caption(QStringLiteral("APPLICATIONS EXCLUES"), colors));
    auto* hint = new QLabel(QStringLiteral(
        "Tant qu'une de ces applications a le clavier, OrvaLume ne remplace rien : bureaux à "
        "distance, machines virtuelles, gestionnaires de mots de passe. Majuscules et "
        "minuscules ne comptent pas."));
    hint->setWordWrap(true);
    hint->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(colors.value("text_secondary")));
    layout->addWidget(hint);

    list = new QListWidget;
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setStyleSheet(
        QStringLiteral(
            "QListWidget { background-color: %1; color: %2; border: 1px solid %3; border-radius: "
            "8px;"
            " padding: 4px; font-size: 13px; outline: none; }"
            " QListWidget::item { padding: 4px 6px; border-radius: 5px; }"
            " QListWidget::item:hover { background-color: %4; }"
            " QListWidget::item:selected { background-color: %5; color: white; }"
            " QScrollBar:vertical { border: none; background: %1; width: 6px; border-radius: 3px; }"
            " QScrollBar::handle:vertical { background: %5; min-height: 20px; border-radius: 3px; }"
            " QScrollBar::handle:vertical:hover { background: %6; }"
            " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"
            " { border: none; background: none; height: 0px; }")
            .arg(colors.value("bg_input"), colors.value("text_main"), colors.value("border"),
                 colors.value("bg_hover"), colors.value("primary"), colors.value("primary_hover")));
    layout->addWidget(list, 1);

    auto* list_row = new QHBoxLayout;
    list_row->addStretch();
    btn_remove = new QPushButton(QStringLiteral("Retirer"));
    btn_remove->setCursor(Qt::PointingHandCursor);
    btn_remove->setStyleSheet(with_disabled_look(theme::secondary_button_style(colors), colors));
    list_row->addWidget(btn_remove);
    layout->addLayout(list_row);

    layout->addSpacing(5);
    layout->addWidget(theme::make_section_caption(QStringLiteral("AJOUTER"), colors));
    auto* add_row = new QHBoxLayout;
    edit_name = new QLineEdit;
    edit_name->setPlaceholderText(edition::excluded_app_example());
    edit_name->setStyleSheet(
        QStringLiteral(
            "QLineEdit { background-color: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
            " padding: 8px 10px; font-size: 13px; }"
            " QLineEdit:focus { border: 1px solid %4; }")
            .arg(colors.value("bg_input"), colors.value("text_main"), colors.value("border"),
                 colors.value("primary")));
    add_row->addWidget(edit_name, 1);
    btn_add = new QPushButton(QStringLiteral("Ajouter"));
    btn_add->setCursor(Qt::PointingHandCursor);
    btn_add->setStyleSheet(with_disabled_look(theme::secondary_button_style(colors), colors));
    add_row->addWidget(btn_add);
    layout->addLayout(add_row);

    btn_add_previous =
        new QPushButton(previous_application.isEmpty()
                            ? QStringLiteral("Aucune application utilisée juste avant n'est connue")
                            : QStringLiteral("Ajouter « %1 », l'application utilisée juste avant")
                                  .arg(previous_application));
    btn_add_previous->setCursor(Qt::PointingHandCursor);
    btn_add_previous->setStyleSheet(
        with_disabled_look(theme::secondary_button_style(colors), colors));
    layout->addWidget(btn_add_previous);

    layout->addSpacing(10);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    btn_cancel = new QPushButton(QStringLiteral("Annuler"));
    btn_cancel->setCursor(Qt::PointingHandCursor);
    btn_cancel->setStyleSheet(theme::secondary_button_style(colors));
    btn_ok = new QPushButton(QStringLiteral("Valider"));
    btn_ok->setCursor(Qt::PointingHandCursor);
    btn_ok->setStyleSheet(theme::main_button_style(colors));
    bottom->addWidget(btn_cancel);
    bottom->addWidget(btn_ok);
    layout->addLayout(bottom);

    // Enter in the name field adds the name; nothing else closes the dialog by itself.
    for (QPushButton* button : {btn_remove, btn_add, btn_add_previous, btn_cancel, btn_ok})
        button->setAutoDefault(false);
    connect(list, &QListWidget::itemSelectionChanged, this, &ExcludedAppsWindow::_update_buttons);
    connect(edit_name, &QLineEdit::textChanged, this, &ExcludedAppsWindow::_update_buttons);
    connect(edit_name, &QLineEdit::returnPressed, this, &ExcludedAppsWindow::add_typed_name);
    connect(btn_remove, &QPushButton::clicked, this, &ExcludedAppsWindow::remove_selected);
    connect(btn_add, &QPushButton::clicked, this, &ExcludedAppsWindow::add_typed_name);
    connect(btn_add_previous, &QPushButton::clicked, this,
            &ExcludedAppsWindow::add_previous_application);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btn_ok, &QPushButton::clicked, this, &QDialog::accept);
}

std::vector<std::string> ExcludedAppsWindow::names() const {
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i)
        out.push_back(list->item(i)->text().toStdString());
    return out;
}

int ExcludedAppsWindow::_find(const QString& name) const {
    for (int i = 0; i < list->count(); ++i)
        if (excluded_apps::same_application(list->item(i)->text().toStdString(),
                                            name.toStdString()))
            return i;
    return -1;
}

bool ExcludedAppsWindow::add_name(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return false;
    if (const int row = _find(trimmed); row >= 0) {
        list->setCurrentRow(row);
        return false;
    }
    list->addItem(trimmed);
    list->setCurrentRow(list->count() - 1);
    return true;
}

void ExcludedAppsWindow::add_typed_name() {
    if (edit_name->text().trimmed().isEmpty())
        return;
    add_name(edit_name->text());
    edit_name->clear();
    _update_buttons();
}

void ExcludedAppsWindow::add_previous_application() {
    add_name(previous_application);
    _update_buttons();
}

void ExcludedAppsWindow::remove_selected() {
    const int row = list->currentRow();
    if (row < 0 || !list->item(row)->isSelected())
        return;
    delete list->takeItem(row);
    list->clearSelection();
    list->scrollToTop();
    _update_buttons();
}

void ExcludedAppsWindow::_update_buttons() {
    const bool selected = list->currentRow() >= 0 && !list->selectedItems().isEmpty();
    btn_remove->setEnabled(selected);
    btn_add->setEnabled(!edit_name->text().trimmed().isEmpty());
    btn_add_previous->setEnabled(!previous_application.isEmpty() &&
                                 _find(previous_application) < 0);
}
