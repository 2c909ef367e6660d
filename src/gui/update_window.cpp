#include "gui/update_window.h"

#include <QCursor>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include "core/engine.h"
#include "gui/focus_ring.h"
#include "gui/main_window.h"
#include "update/updater.h"

namespace {

QString _theme_of(const OrvaLumeEngine* engine) {
    if (!engine || !engine->config)
        return QStringLiteral("light");
    return engine->config->get(settings::THEME);
}

// The release notes scroll inside their frame: the area asks for the height of the wrapped
// notes at its width (no more, so that short notes look as they would without it) and takes
// less, with a scroll bar, when the fixed-size window has no room for them.
class NotesScrollArea final : public QScrollArea {
public:
    // `expected_width`: the area's width before it is first laid out.
    NotesScrollArea(int expected_width, QWidget* parent)
        : QScrollArea(parent), expected_width_(expected_width) {}

    QSize sizeHint() const override {
        const QSize base = QScrollArea::sizeHint();
        const QWidget* content = widget();
        if (!content)
            return base;
        const int w = testAttribute(Qt::WA_Resized) ? viewport()->width() : expected_width_;
        const int h = content->heightForWidth(w);
        return h > 0 ? QSize(base.width(), h + 2 * frameWidth()) : base;
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        if (event->size().width() != event->oldSize().width())
            updateGeometry();  // the wrapped height follows the width
    }

private:
    int expected_width_;
};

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
    focus_ring::install(this, colors);
}

void UpdateWindow::build_ui(const QString& latest_version, const QString& release_notes) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 30, 40, 25);

    auto* header = new QHBoxLayout();
    header->setAlignment(Qt::AlignCenter);
    header->addWidget(
        theme::make_image_label(assets_dir, QStringLiteral("icons/star.png"), 24, this));
    header->addSpacing(10);
    title_label = new QLabel(QStringLiteral("Mise à jour disponible !"), this);
    title_label->setStyleSheet(QStringLiteral("color: %1; font-size: 18px; font-weight: bold;")
                                   .arg(colors[QStringLiteral("primary_text")]));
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
        constexpr int NOTES_MARGIN = 15;
        notes_layout->setContentsMargins(NOTES_MARGIN, NOTES_MARGIN, NOTES_MARGIN, NOTES_MARGIN);

        const QMargins outer = layout->contentsMargins();
        const int notes_width = width() - outer.left() - outer.right() - 2 * NOTES_MARGIN;
        notes_area = new NotesScrollArea(notes_width, notes_frame);
        notes_area->setWidgetResizable(true);
        notes_area->setAccessibleName(QStringLiteral("Notes de version"));
        notes_area->setFrameShape(QFrame::NoFrame);
        notes_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        notes_area->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        notes_area->setStyleSheet(theme::scroll_area_style(colors, QStringLiteral("bg_input")));
        notes_area->viewport()->setAutoFillBackground(false);

        auto* notes_content = new QWidget;
        notes_content->setObjectName(QStringLiteral("notes_content"));
        notes_content->setStyleSheet(
            QStringLiteral("QWidget#notes_content { background: transparent; }"));
        auto* content_layout = new QVBoxLayout(notes_content);
        content_layout->setContentsMargins(0, 0, 0, 0);
        notes_label = new QLabel(notes_content);
        notes_label->setTextFormat(Qt::PlainText);
        notes_label->setText(release_notes);
        notes_label->setWordWrap(true);
        notes_label->setAlignment(Qt::AlignCenter);
        notes_label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;")
                                       .arg(colors[QStringLiteral("text_secondary")]));
        content_layout->addWidget(notes_label);
        notes_area->setWidget(notes_content);

        notes_layout->addWidget(notes_area);
        layout->addWidget(notes_frame);
    }

    layout->addStretch();

    auto* buttons = new QHBoxLayout();
    btn_later = new QPushButton(QStringLiteral("Plus tard"), this);
    btn_later->setCursor(Qt::PointingHandCursor);
    btn_later->setFixedSize(120, 40);
    btn_later->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: %2; font-weight: bold; "
                       "font-size: 13px; border-radius: 8px; border: 1px solid %4;"
                       " padding: 0px 20px; }"
                       "QPushButton:hover { background-color: %3; }")
            .arg(colors[QStringLiteral("bg_hover")], colors[QStringLiteral("text_main")],
                 theme::secondary_hover(colors), colors[QStringLiteral("control_border")]));
    btn_later->setAutoDefault(false);
    connect(btn_later, &QPushButton::clicked, this, &QDialog::close);
    buttons->addWidget(btn_later);
    buttons->addStretch();

    btn_download = new QPushButton(QStringLiteral("Télécharger"), this);
    btn_download->setCursor(Qt::PointingHandCursor);
    btn_download->setFixedHeight(40);
    btn_download->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: white; font-weight: bold; "
                       "font-size: 13px; border-radius: 8px; border: none; padding: 0px 20px; }"
                       "QPushButton:hover { background-color: #125A38; }")
            .arg(colors[QStringLiteral("success")]));
    btn_download->setAccessibleDescription(
        QStringLiteral("Ouvre la page de téléchargement dans le navigateur"));
    btn_download->setDefault(true);
    connect(btn_download, &QPushButton::clicked, this, &UpdateWindow::download_update);
    buttons->addWidget(btn_download);
    layout->addLayout(buttons);
}

void UpdateWindow::download_update() {
    // The updater passes on only web addresses; this guards any other caller as well. What is
    // opened is exactly what was checked: blanks around an address would make it none.
    const QString address = download_url.trimmed();
    const QString target = Updater::safe_download_url(address, Updater::default_resources_url());
    QDesktopServices::openUrl(QUrl(target, QUrl::TolerantMode));
    close();
}
