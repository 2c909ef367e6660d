#include "gui/theme.h"

#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>

#include "config/paths.h"
#include "gui/focus_ring.h"

Palette Theme::get_colors(const QString& theme_name) {
    if (theme_name == QLatin1String("dark")) {
        return Palette{
            {QStringLiteral("bg_window"), QStringLiteral("#1E1E2E")},
            {QStringLiteral("bg_card"), QStringLiteral("#27273A")},
            {QStringLiteral("primary"), QStringLiteral("#6052E0")},
            {QStringLiteral("primary_hover"), QStringLiteral("#4B40C0")},
            {QStringLiteral("success"), QStringLiteral("#176E45")},
            {QStringLiteral("text_main"), QStringLiteral("#FFFFFF")},
            {QStringLiteral("text_secondary"), QStringLiteral("#A0A0B0")},
            {QStringLiteral("border"), QStringLiteral("#3A3A4A")},
            {QStringLiteral("bg_input"), QStringLiteral("#1E1E2E")},
            {QStringLiteral("bg_hover"), QStringLiteral("#32324A")},
            {QStringLiteral("primary_text"), QStringLiteral("#A49CFF")},
            {QStringLiteral("success_text"), QStringLiteral("#4CC38A")},
            {QStringLiteral("control_border"), QStringLiteral("#72729A")},
        };
    }
    return Palette{
        {QStringLiteral("bg_window"), QStringLiteral("#F4F5F8")},
        {QStringLiteral("bg_card"), QStringLiteral("#FFFFFF")},
        {QStringLiteral("primary"), QStringLiteral("#6052E0")},
        {QStringLiteral("primary_hover"), QStringLiteral("#4B40C0")},
        {QStringLiteral("success"), QStringLiteral("#176E45")},
        {QStringLiteral("text_main"), QStringLiteral("#222222")},
        {QStringLiteral("text_secondary"), QStringLiteral("#65657A")},
        {QStringLiteral("border"), QStringLiteral("#EAEAEA")},
        {QStringLiteral("bg_input"), QStringLiteral("#F8F9FA")},
        {QStringLiteral("bg_hover"), QStringLiteral("#E8E9ED")},
        {QStringLiteral("primary_text"), QStringLiteral("#6052E0")},
        {QStringLiteral("success_text"), QStringLiteral("#176E45")},
        {QStringLiteral("control_border"), QStringLiteral("#868898")},
    };
}

namespace theme {

const char* const LABEL_FONT_FAMILY = "\"Inter\", \"Segoe UI\"";
const char* const TIP_BOX_OBJECT_NAME = "tip_box";

QString assets_dir() { return QDir::toNativeSeparators(paths::assets_dir()); }

QString asset_path(const QString& assets_dir, const QString& relative) {
    return QDir::toNativeSeparators(QDir::cleanPath(QDir::fromNativeSeparators(assets_dir) +
                                                    QLatin1Char('/') +
                                                    QDir::fromNativeSeparators(relative)));
}

QString asset_url(const QString& assets_dir, const QString& relative) {
    return QDir::fromNativeSeparators(asset_path(assets_dir, relative));
}

QString dialog_base_style(const Palette& colors, const QString& label_extra,
                          const QString& dialog_selector) {
    QString label = QStringLiteral("font-family: %1;").arg(QLatin1String(LABEL_FONT_FAMILY));
    if (!label_extra.isEmpty())
        label += QLatin1Char(' ') + label_extra;
    return QStringLiteral("%1 { background-color: %2; }\nQLabel { %3 }")
        .arg(dialog_selector, colors.value(QStringLiteral("bg_window")), label);
}

QString label_rule_text_main(const Palette& colors) {
    return QStringLiteral("color: %1;").arg(colors.value(QStringLiteral("text_main")));
}

QString label_rule_borderless() { return QStringLiteral("border: none; background: transparent;"); }

QString label_font_style() {
    return QStringLiteral("QLabel { font-family: %1; }").arg(QLatin1String(LABEL_FONT_FAMILY));
}

QString section_caption_style(const Palette& colors, bool borderless_transparent) {
    QString style = QStringLiteral("color: %1; font-size: 11px; font-weight: bold;")
                        .arg(colors.value(QStringLiteral("text_secondary")));
    if (borderless_transparent)
        style += QStringLiteral(" border: none; background: transparent;");
    return style;
}

QLabel* make_section_caption(const QString& text, const Palette& colors, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(section_caption_style(colors));
    return label;
}

QString tip_box_background(const QString& theme_name) {
    return theme_name == QLatin1String("dark") ? QStringLiteral("rgba(115, 103, 240, 0.1)")
                                               : QStringLiteral("#F0F0FF");
}

QString tip_box_style(const QString& theme_name) {
    return QStringLiteral("QFrame#%1 { background-color: %2; border-radius: 10px; border: none; }")
        .arg(QLatin1String(TIP_BOX_OBJECT_NAME), tip_box_background(theme_name));
}

QFrame* make_tip_box(const QString& theme_name, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(TIP_BOX_OBJECT_NAME));
    frame->setStyleSheet(tip_box_style(theme_name));
    return frame;
}

namespace {

QString button_style(const QString& background, const QString& text, const QString& hover,
                     const QString& border) {
    return QStringLiteral(
               "QPushButton { background-color: %1; color: %2; font-weight: bold; padding: 9px "
               "14px;"
               " border-radius: 8px; border: 1px solid %4; outline: none; }\n"
               "QPushButton:hover { background-color: %3; }")
        .arg(background, text, hover, border);
}

}  // namespace

QString main_button_style(const Palette& colors) {
    const QString primary = colors.value(QStringLiteral("primary"));
    return button_style(primary, QStringLiteral("white"),
                        colors.value(QStringLiteral("primary_hover")), primary);
}

QString secondary_button_style(const Palette& colors) {
    return button_style(colors.value(QStringLiteral("bg_hover")),
                        colors.value(QStringLiteral("text_main")), secondary_hover(colors),
                        colors.value(QStringLiteral("control_border"))) +
           disabled_button_rule(colors);
}

QString secondary_hover(const Palette& colors) {
    const QColor surface(colors.value(QStringLiteral("bg_hover")));
    // One step further from the window than the button's own surface.
    const QColor hover = surface.lightness() > 128 ? surface.darker(108) : surface.lighter(130);
    return hover.name(QColor::HexRgb).toUpper();
}

QString disabled_button_rule(const Palette& colors) {
    return QStringLiteral(
               "\nQPushButton:disabled { background-color: transparent; color: %1;"
               " border: 1px solid %2; }")
        .arg(colors.value(QStringLiteral("text_secondary")),
             colors.value(QStringLiteral("control_border")));
}

void style_message_box(QMessageBox& box, const Palette& colors) {
    box.setStyleSheet(
        dialog_base_style(colors, label_rule_text_main(colors), QStringLiteral("QMessageBox")));
    if (QLayout* layout = box.layout())
        layout->setContentsMargins(20, 20, 20, 15);  // room around, as in the other dialogs
    for (QAbstractButton* button : box.buttons()) {
        const QMessageBox::ButtonRole role = box.buttonRole(button);
        const bool main = role == QMessageBox::AcceptRole || role == QMessageBox::YesRole;
        button->setStyleSheet(main ? main_button_style(colors) : secondary_button_style(colors));
        button->setIcon(
            QIcon());  // the style's stock button icons, which the dialogs' buttons lack
        button->setCursor(Qt::PointingHandCursor);
    }
    focus_ring::install(&box, colors);
}

QString scroll_bar_rules(const Palette& colors, const QString& track_key) {
    return QStringLiteral(
               "QScrollBar:vertical { border: none; background: %1; width: 6px; border-radius: "
               "3px; }\n"
               "QScrollBar:horizontal { border: none; background: %1; height: 6px; border-radius: "
               "3px; }\n"
               "QScrollBar::handle:vertical { background: %2; min-height: 20px; border-radius: "
               "3px; }\n"
               "QScrollBar::handle:horizontal { background: %2; min-width: 20px; border-radius: "
               "3px; }\n"
               "QScrollBar::handle:hover { background: %3; }\n"
               "QScrollBar::add-line, QScrollBar::sub-line"
               " { border: none; background: none; width: 0px; height: 0px; }\n"
               "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
        .arg(colors.value(track_key), colors.value(QStringLiteral("primary")),
             colors.value(QStringLiteral("primary_hover")));
}

QString scroll_area_style(const Palette& colors, const QString& track_key) {
    return QStringLiteral("QScrollArea { background: transparent; border: none; }\n") +
           scroll_bar_rules(colors, track_key);
}

QString radio_style(const Palette& colors, int indicator_px, int radius_px, int text_px,
                    bool bold) {
    const QString primary = colors.value(QStringLiteral("primary"));
    const QString card = colors.value(QStringLiteral("bg_card"));
    return QStringLiteral(
               "QRadioButton { font-size: %1px; font-weight: %2; color: %3; outline: none; }\n"
               "QRadioButton::indicator { width: %4px; height: %4px; border-radius: %5px;"
               " border: 2px solid %6; background-color: %7; }\n"
               "QRadioButton::indicator:checked { border: 2px solid %8;"
               " background-color: qradialgradient(cx: 0.5, cy: 0.5, radius: 0.5, fx: 0.5, fy: 0.5,"
               " stop: 0 %8, stop: 0.55 %8, stop: 0.6 %9, stop: 1 %9); }")
        .arg(QString::number(text_px), bold ? QStringLiteral("bold") : QStringLiteral("normal"),
             colors.value(QStringLiteral("text_main")), QString::number(indicator_px),
             QString::number(radius_px), colors.value(QStringLiteral("control_border")),
             colors.value(QStringLiteral("bg_input")), primary, card);
}

void set_window_icon(QWidget* window, const QString& assets_dir, const QString& relative) {
    const QIcon icon(asset_path(assets_dir, relative));
    if (!icon.availableSizes().isEmpty())
        window->setWindowIcon(icon);
}

QPixmap sharp_pixmap(const QString& path, int size) {
    QPixmap source(path);
    if (source.isNull())
        return source;
    // Drawn at the finest scale of the screens, so that a 2x screen gets twice the pixels.
    const qreal ratio = qGuiApp ? qMax<qreal>(1.0, qGuiApp->devicePixelRatio()) : 1.0;
    const int device = qRound(size * ratio);
    QPixmap scaled = source.scaled(device, device, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}

QLabel* make_image_label(const QString& assets_dir, const QString& relative, int size,
                         QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    const QPixmap pixmap = sharp_pixmap(asset_path(assets_dir, relative), size);
    if (!pixmap.isNull())
        label->setPixmap(pixmap);
    return label;
}

}  // namespace theme
