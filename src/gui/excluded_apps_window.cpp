#include "gui/excluded_apps_window.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "core/engine.h"
#include "gui/edition.h"
#include "gui/focus_ring.h"

namespace {

// Rows no wider than the list: a long name is cut with "…" (its tooltip holds it whole) instead
// of widening the rows behind a horizontal scroll bar.
class ListRowDelegate final : public QStyledItemDelegate {
public:
    ListRowDelegate(QListWidget* list) : QStyledItemDelegate(list), list_(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setWidth(qMin(size.width(), list_->viewport()->width()));
        return size;
    }

private:
    QListWidget* list_;
};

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
    focus_ring::install(this, colors);
    for (const std::string& name : names)
        if (_find(QString::fromStdString(name)) < 0 &&
            !QString::fromStdString(name).trimmed().isEmpty())
            _append(QString::fromStdString(name).trimmed());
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
    list->setAccessibleName(QStringLiteral("Applications exclues"));
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setTextElideMode(Qt::ElideRight);
    list->setWordWrap(false);
    list->setItemDelegate(new ListRowDelegate(list));
    list->setProperty(focus_ring::RADIUS_PROPERTY, 8);
    list->setStyleSheet(
        QStringLiteral(
            "QListWidget { background-color: %1; color: %2; border: 1px solid %3; border-radius: "
            "8px;"
            " padding: 4px; font-size: 13px; outline: none; }"
            " QListWidget::item { padding: 4px 6px; border-radius: 5px; }"
            " QListWidget::item:hover { background-color: %4; }"
            " QListWidget::item:selected { background-color: %5; color: white; }\n")
            .arg(colors.value("bg_input"), colors.value("text_main"),
                 colors.value("control_border"), colors.value("bg_hover"),
                 colors.value("primary")) +
        theme::scroll_bar_rules(colors, QStringLiteral("bg_input")));
    layout->addWidget(list, 1);

    auto* list_row = new QHBoxLayout;
    list_row->addStretch();
    btn_remove = new QPushButton(QStringLiteral("Retirer"));
    btn_remove->setCursor(Qt::PointingHandCursor);
    btn_remove->setStyleSheet(theme::secondary_button_style(colors));
    btn_remove->setAccessibleDescription(
        QStringLiteral("Retire de la liste l'application choisie"));
    list_row->addWidget(btn_remove);
    layout->addLayout(list_row);

    layout->addSpacing(5);
    layout->addWidget(theme::make_section_caption(QStringLiteral("AJOUTER"), colors));
    auto* add_row = new QHBoxLayout;
    edit_name = new QLineEdit;
    edit_name->setPlaceholderText(edition::excluded_app_example());
    edit_name->setAccessibleName(QStringLiteral("Nom de l'application à ajouter"));
    edit_name->setAccessibleDescription(edition::excluded_app_example());
    edit_name->setProperty(focus_ring::RADIUS_PROPERTY, 8);
    edit_name->setStyleSheet(
        QStringLiteral(
            "QLineEdit { background-color: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
            " padding: 8px 10px; font-size: 13px; }"
            " QLineEdit:focus { border: 1px solid %4; }")
            .arg(colors.value("bg_input"), colors.value("text_main"),
                 colors.value("control_border"), colors.value("primary")));
    add_row->addWidget(edit_name, 1);
    btn_add = new QPushButton(QStringLiteral("Ajouter"));
    btn_add->setCursor(Qt::PointingHandCursor);
    btn_add->setStyleSheet(theme::secondary_button_style(colors));
    btn_add->setAccessibleDescription(QStringLiteral("Ajoute le nom tapé à la liste"));
    add_row->addWidget(btn_add);
    layout->addLayout(add_row);

    // The application used just before: a button while it can be added, else a line that says
    // why not (a state is a text, not a button that cannot be pressed).
    btn_add_previous =
        new QPushButton(QStringLiteral("Ajouter « %1 », l'application utilisée juste avant")
                            .arg(previous_application));
    btn_add_previous->setCursor(Qt::PointingHandCursor);
    btn_add_previous->setStyleSheet(theme::secondary_button_style(colors));
    layout->addWidget(btn_add_previous);
    previous_status = new QLabel;
    previous_status->setWordWrap(true);
    previous_status->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px;").arg(colors.value("text_secondary")));
    layout->addWidget(previous_status);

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

    // Enter validates, except in the name field while it holds a name: there it adds the name
    // (eventFilter). Escape cancels.
    for (QPushButton* button : {btn_remove, btn_add, btn_add_previous, btn_cancel, btn_ok})
        button->setAutoDefault(false);
    btn_ok->setDefault(true);
    edit_name->installEventFilter(this);
    connect(list, &QListWidget::itemSelectionChanged, this, &ExcludedAppsWindow::_update_buttons);
    connect(edit_name, &QLineEdit::textChanged, this, &ExcludedAppsWindow::_update_buttons);
    connect(btn_remove, &QPushButton::clicked, this, &ExcludedAppsWindow::remove_selected);
    connect(btn_add, &QPushButton::clicked, this, &ExcludedAppsWindow::add_typed_name);
    connect(btn_add_previous, &QPushButton::clicked, this,
            &ExcludedAppsWindow::add_previous_application);
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btn_ok, &QPushButton::clicked, this, &QDialog::accept);
}

std::vector<std::string> ExcludedAppsWindow::names() const {
    std::vector<std::string> out;
    out.reserve(list->count());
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
    _append(trimmed);
    list->setCurrentRow(list->count() - 1);
    return true;
}

void ExcludedAppsWindow::_append(const QString& name) {
    auto* item = new QListWidgetItem(name, list);
    item->setToolTip(name);  // whole, also when the row cuts it
}

bool ExcludedAppsWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_name && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
            !edit_name->text().trimmed().isEmpty()) {
            add_typed_name();
            return true;  // the name is added; the dialog stays
        }
    }
    return QDialog::eventFilter(watched, event);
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
    const bool known = !previous_application.isEmpty();
    const bool listed = known && _find(previous_application) >= 0;
    btn_add_previous->setVisible(known && !listed);
    previous_status->setVisible(!known || listed);
    previous_status->setText(
        !known ? QStringLiteral("Aucune application utilisée juste avant n'est connue.")
               : QStringLiteral("« %1 », l'application utilisée juste avant, est dans la liste.")
                     .arg(previous_application));
}
