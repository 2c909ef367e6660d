#include "gui/update_window.h"

#include <QCursor>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "core/engine.h"
#include "gui/main_window.h"
#include "utils/updater.h"

namespace {

QString _theme_of(const OrvaLumeEngine* engine) {
    if (!engine || !engine->config)
        return QStringLiteral("light");
    return engine->config->get_string("theme", QStringLiteral("light"));
}

}  // namespace

UpdateWindow::UpdateWindow(MainWindow* parent, const QString& latest_version,
                           const QString& download_url, const QString& release_notes)
    : UpdateWindow(static_cast<QWidget*>(parent), parent ? parent->engine : nullptr, latest_version,
                   download_url, release_notes) {}

UpdateWindow::UpdateWindow(QWidget* parent, OrvaLumeEngine* engine, const QString& latest_version,
                           const QString& download_url, const QString& release_notes)
    : QDialog(parent),
      download_url(download_url),
      engine(engine),
      assets_dir(theme::assets_dir()),
      colors(Theme::get_colors(_theme_of(engine))) {
    setWindowTitle(QStringLiteral("Mise à jour disponible"));
    setFixedSize(450, 300);
    setStyleSheet(theme::dialog_base_style(colors, theme::label_rule_text_main(colors)));
    theme::set_window_icon(this, assets_dir, QStringLiteral("logo.ico"));
    build_ui(latest_version, release_notes);
}

void UpdateWindow::build_ui(const QString& latest_version, const QString& release_notes) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 30, 40, 25);

    auto* header = new QHBoxLayout();
    header->setAlignment(Qt::AlignCenter);
    header->addWidget(theme::make_image_label(assets_dir, QStringLiteral("icons/star.png"), 24, this));
    header->addSpacing(10);
    title_label = new QLabel(QStringLiteral("Mise à jour disponible !"), this);
    title_label->setStyleSheet(
        QStringLiteral("color: %1; font-size: 18px; font-weight: bold;").arg(colors[QStringLiteral("primary")]));
    header->addWidget(title_label);
    layout->addLayout(header);

    layout->addSpacing(15);
    // The version and the notes come from the network: shown as plain text, never as markup.
    version_label = new QLabel(this);
    version_label->setTextFormat(Qt::PlainText);
    version_label->setText(QStringLiteral("La version ") + latest_version +
                           QStringLiteral(" de OrvaLume est disponible."));
    version_label->setAlignment(Qt::AlignCenter);
    version_label->setStyleSheet(
        QStringLiteral("color: %1; font-size: 14px;").arg(colors[QStringLiteral("text_main")]));
    layout->addWidget(version_label);
    layout->addSpacing(15);

    if (!release_notes.isEmpty()) {
        notes_frame = new QFrame(this);
        notes_frame->setObjectName(QStringLiteral("notes_frame"));
        notes_frame->setStyleSheet(
            QStringLiteral("QFrame#notes_frame { background-color: %1; border-radius: 8px; "
                           "border: 1px solid %2; }")
                .arg(colors[QStringLiteral("bg_input")], colors[QStringLiteral("border")]));
        auto* notes_layout = new QVBoxLayout(notes_frame);
        notes_layout->setContentsMargins(15, 15, 15, 15);
        notes_label = new QLabel(notes_frame);
        notes_label->setTextFormat(Qt::PlainText);
        notes_label->setText(release_notes);
        notes_label->setWordWrap(true);
        notes_label->setAlignment(Qt::AlignCenter);
        notes_label->setStyleSheet(
            QStringLiteral("color: %1; font-size: 12px;").arg(colors[QStringLiteral("text_secondary")]));
        notes_layout->addWidget(notes_label);
        layout->addWidget(notes_frame);
    }

    layout->addStretch();

    auto* buttons = new QHBoxLayout();
    btn_later = new QPushButton(QStringLiteral("Plus tard"), this);
    btn_later->setCursor(Qt::PointingHandCursor);
    btn_later->setFixedSize(120, 40);
    btn_later->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: %2; font-weight: bold; "
                       "font-size: 13px; border-radius: 8px; border: none; padding: 0px 20px; }"
                       "QPushButton:hover { background-color: %3; }")
            .arg(colors[QStringLiteral("bg_input")], colors[QStringLiteral("text_main")],
                 colors[QStringLiteral("bg_hover")]));
    connect(btn_later, &QPushButton::clicked, this, &QDialog::close);
    buttons->addWidget(btn_later);
    buttons->addStretch();

    btn_download = new QPushButton(QStringLiteral("Télécharger"), this);
    btn_download->setCursor(Qt::PointingHandCursor);
    btn_download->setFixedHeight(40);
    btn_download->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: white; font-weight: bold; "
                       "font-size: 13px; border-radius: 8px; border: none; padding: 0px 20px; }"
                       "QPushButton:hover { background-color: #3BAA76; }")
            .arg(colors[QStringLiteral("success")]));
    connect(btn_download, &QPushButton::clicked, this, &UpdateWindow::download_update);
    buttons->addWidget(btn_download);
    layout->addLayout(buttons);
}

void UpdateWindow::download_update() {
    // The updater passes on only web addresses; this guards any other caller as well.
    const QString target = Updater::safe_download_url(download_url, Updater::default_resources_url());
    QDesktopServices::openUrl(QUrl(target, QUrl::TolerantMode));
    close();
}
