#include "gui/about_window.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/engine.h"
#include "gui/dialog_hooks.h"
#include "gui/focus_ring.h"
#include "gui/licences_window.h"
#include "gui/main_window.h"

QUrl AboutWindow::website_url() { return QUrl(QStringLiteral(ORVALUME_WEBSITE_URL)); }

QUrl AboutWindow::contact_url() {
    QString base = QStringLiteral(ORVALUME_WEBSITE_URL);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + QStringLiteral("/contact/"));
}

AboutWindow::AboutWindow(MainWindow* parent, const QString& version_)
    : QDialog(parent), version(version_), assets_dir(theme::assets_dir()) {
    theme_name = (parent && parent->engine) ? parent->engine->config->get(settings::THEME)
                                            : QStringLiteral("light");
    colors = Theme::get_colors(theme_name);
    setWindowTitle(QStringLiteral("À propos"));
    setFixedSize(420, 430);
    setStyleSheet(
        theme::dialog_base_style(colors, QStringLiteral("border: none; background: transparent;")));
    theme::set_window_icon(this, assets_dir, QStringLiteral("logo.ico"));
    build_ui();
    focus_ring::install(this, colors);
}

void AboutWindow::build_ui() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 20, 30, 20);
    layout->setAlignment(Qt::AlignCenter);
    const QString c_main = colors.value(QStringLiteral("text_main"));
    const QString c_primary = colors.value(QStringLiteral("primary"));
    const QString c_primary_text = colors.value(QStringLiteral("primary_text"));
    const QString c_secondary = colors.value(QStringLiteral("text_secondary"));

    auto* header = new QHBoxLayout;
    header->setAlignment(Qt::AlignCenter);
    header->addWidget(theme::make_image_label(assets_dir, QStringLiteral("logo.png"), 60));
    header->addSpacing(15);
    auto* title = new QHBoxLayout;
    title->setSpacing(0);
    auto* first = new QLabel(QStringLiteral("Orva"));
    first->setStyleSheet(
        QStringLiteral("color: %1; font-size: 26px; font-weight: bold;").arg(c_main));
    auto* second = new QLabel(QStringLiteral("Lume"));
    second->setStyleSheet(
        QStringLiteral("color: %1; font-size: 26px; font-weight: bold;").arg(c_primary_text));
    title->addWidget(first);
    title->addWidget(second);
    header->addLayout(title);
    layout->addLayout(header);
    layout->addSpacing(10);

    lbl_version = new QLabel(QStringLiteral("Version %1").arg(version));
    lbl_version->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(c_secondary));
    lbl_version->setAlignment(Qt::AlignCenter);
    layout->addWidget(lbl_version);
    auto* tagline = new QLabel(QStringLiteral("Saisie multilingue simplifiée"));
    tagline->setStyleSheet(
        QStringLiteral("color: %1; font-size: 14px; font-weight: bold;").arg(c_main));
    tagline->setAlignment(Qt::AlignCenter);
    layout->addWidget(tagline);
    layout->addSpacing(15);

    tip_box = theme::make_tip_box(theme_name);
    auto* tip_layout = new QHBoxLayout(tip_box);
    tip_layout->setContentsMargins(20, 20, 20, 20);
    tip_layout->addStretch();
    tip_layout->addWidget(
        theme::make_image_label(assets_dir, QStringLiteral("icons/heart.png"), 24));
    tip_layout->addSpacing(10);
    auto* tip_text = new QLabel(
        QStringLiteral("Développé pour faciliter l'écriture\net l'apprentissage au quotidien."));
    tip_text->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(c_primary_text));
    tip_layout->addWidget(tip_text);
    tip_layout->addStretch();
    layout->addWidget(tip_box);
    layout->addSpacing(15);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btn_contact = new QPushButton(QStringLiteral("🐞 Signaler un bug ou faire une suggestion"));
    btn_contact->setCursor(Qt::PointingHandCursor);
    btn_contact->setFixedHeight(40);
    btn_contact->setAutoDefault(false);
    btn_contact->setAccessibleName(QStringLiteral("Signaler un bug ou faire une suggestion"));
    btn_contact->setAccessibleDescription(
        QStringLiteral("Ouvre la page de contact dans le navigateur"));
    btn_contact->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: %2; font-family: \"Inter\";"
                       " font-weight: bold; font-size: 12px; border: 1px solid %2;"
                       " border-radius: 8px; padding: 0px 15px; }\n"
                       "QPushButton:hover { background-color: %2; color: white; }")
            .arg(colors.value(QStringLiteral("bg_input")), c_primary_text));
    connect(btn_contact, &QPushButton::clicked, this, &AboutWindow::open_contact_page);
    buttons->addWidget(btn_contact);
    buttons->addStretch();
    layout->addLayout(buttons);
    layout->addSpacing(15);

    const QUrl site = website_url();
    lbl_link = new QLabel(
        QStringLiteral("<a href=\"%1\" style=\"color: %2; text-decoration: underline;\">%3</a>")
            .arg(site.toString().toHtmlEscaped(), c_primary_text, site.host().toHtmlEscaped()));
    lbl_link->setAccessibleName(QStringLiteral("Site web d'OrvaLume : %1").arg(site.host()));
    lbl_link->setTextFormat(Qt::RichText);
    lbl_link->setOpenExternalLinks(true);
    lbl_link->setAlignment(Qt::AlignCenter);
    lbl_link->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: bold;"));
    layout->addWidget(lbl_link);
    layout->addSpacing(10);

    auto* licences_row = new QHBoxLayout;
    licences_row->addStretch();
    btn_licences = new QPushButton(QStringLiteral("Licences"));
    btn_licences->setCursor(Qt::PointingHandCursor);
    btn_licences->setAutoDefault(false);
    btn_licences->setAccessibleDescription(
        QStringLiteral("Affiche les textes de licence d'OrvaLume et de ses composants"));
    btn_licences->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: %2; font-family: \"Inter\";"
                       " font-weight: bold; font-size: 12px; border: 1px solid %4;"
                       " border-radius: 8px; padding: 6px 15px; }\n"
                       "QPushButton:hover { background-color: %3; }")
            .arg(colors.value(QStringLiteral("bg_hover")), c_main, theme::secondary_hover(colors),
                 colors.value(QStringLiteral("control_border"))));
    connect(btn_licences, &QPushButton::clicked, this, &AboutWindow::open_licences);
    licences_row->addWidget(btn_licences);
    licences_row->addStretch();
    layout->addLayout(licences_row);
    layout->addStretch();

    auto* footer = new QLabel(QStringLiteral("© 2026 OrvaLume. Logiciel libre sous licence MIT."));
    footer->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(c_secondary));
    footer->setAlignment(Qt::AlignCenter);
    layout->addWidget(footer);
}

void AboutWindow::open_contact_page() { QDesktopServices::openUrl(contact_url()); }

void AboutWindow::open_licences() {
    LicencesWindow window(this, colors);
    dialog_hooks::exec_dialog(window);
}
