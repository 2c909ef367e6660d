#include "gui/theme.h"

#include <QDir>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>

#include "config/paths.h"

Palette Theme::get_colors(const QString& theme_name) {
    if (theme_name == QLatin1String("dark")) {
        return Palette{
            {QStringLiteral("bg_window"), QStringLiteral("#1E1E2E")},
            {QStringLiteral("bg_card"), QStringLiteral("#27273A")},
            {QStringLiteral("primary"), QStringLiteral("#7367F0")},
            {QStringLiteral("primary_hover"), QStringLiteral("#5E53D4")},
            {QStringLiteral("success"), QStringLiteral("#4CC38A")},
            {QStringLiteral("text_main"), QStringLiteral("#FFFFFF")},
            {QStringLiteral("text_secondary"), QStringLiteral("#A0A0B0")},
            {QStringLiteral("border"), QStringLiteral("#3A3A4A")},
            {QStringLiteral("bg_input"), QStringLiteral("#1E1E2E")},
            {QStringLiteral("bg_hover"), QStringLiteral("#32324A")},
        };
    }
    return Palette{
        {QStringLiteral("bg_window"), QStringLiteral("#F4F5F8")},
        {QStringLiteral("bg_card"), QStringLiteral("#FFFFFF")},
        {QStringLiteral("primary"), QStringLiteral("#7367F0")},
        {QStringLiteral("primary_hover"), QStringLiteral("#5E53D4")},
        {QStringLiteral("success"), QStringLiteral("#4CC38A")},
        {QStringLiteral("text_main"), QStringLiteral("#222222")},
        {QStringLiteral("text_secondary"), QStringLiteral("#888888")},
        {QStringLiteral("border"), QStringLiteral("#EAEAEA")},
        {QStringLiteral("bg_input"), QStringLiteral("#F8F9FA")},
        {QStringLiteral("bg_hover"), QStringLiteral("#E8E9ED")},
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

QString button_style(const QString& background, const QString& text, const QString& hover) {
    return QStringLiteral(
               "QPushButton { background-color: %1; color: %2; font-weight: bold; padding: 10px "
               "15px;"
               " border-radius: 8px; border: none; }\n"
               "QPushButton:hover { background-color: %3; }")
        .arg(background, text, hover);
}

}  // namespace

QString main_button_style(const Palette& colors) {
    return button_style(colors.value(QStringLiteral("primary")), QStringLiteral("white"),
                        colors.value(QStringLiteral("primary_hover")));
}

QString secondary_button_style(const Palette& colors) {
    return button_style(colors.value(QStringLiteral("bg_input")),
                        colors.value(QStringLiteral("text_main")),
                        colors.value(QStringLiteral("bg_hover")));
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
}

QString scroll_area_style(const Palette& colors, const QString& track_key) {
    return QStringLiteral(
               "QScrollArea { background: transparent; border: none; }\n"
               "QScrollBar:vertical { border: none; background: %1; width: 6px; border-radius: "
               "3px; }\n"
               "QScrollBar::handle:vertical { background: %2; min-height: 20px; border-radius: "
               "3px; }\n"
               "QScrollBar::handle:vertical:hover { background: %3; }\n"
               "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"
               " { border: none; background: none; height: 0px; }")
        .arg(colors.value(track_key), colors.value(QStringLiteral("primary")),
             colors.value(QStringLiteral("primary_hover")));
}

QString radio_style(const Palette& colors, int indicator_px, int radius_px, int text_px,
                    bool bold) {
    const QString primary = colors.value(QStringLiteral("primary"));
    const QString card = colors.value(QStringLiteral("bg_card"));
    return QStringLiteral(
               "QRadioButton { font-size: %1px; font-weight: %2; color: %3; }\n"
               "QRadioButton::indicator { width: %4px; height: %4px; border-radius: %5px;"
               " border: 2px solid %6; background-color: %7; }\n"
               "QRadioButton::indicator:checked { border: 2px solid %8;"
               " background-color: qradialgradient(cx: 0.5, cy: 0.5, radius: 0.5, fx: 0.5, fy: 0.5,"
               " stop: 0 %8, stop: 0.55 %8, stop: 0.6 %9, stop: 1 %9); }")
        .arg(QString::number(text_px), bold ? QStringLiteral("bold") : QStringLiteral("normal"),
             colors.value(QStringLiteral("text_main")), QString::number(indicator_px),
             QString::number(radius_px), colors.value(QStringLiteral("border")),
             colors.value(QStringLiteral("bg_input")), primary, card);
}

void set_window_icon(QWidget* window, const QString& assets_dir, const QString& relative) {
    const QIcon icon(asset_path(assets_dir, relative));
    if (!icon.availableSizes().isEmpty())
        window->setWindowIcon(icon);
}

QLabel* make_image_label(const QString& assets_dir, const QString& relative, int size,
                         QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    const QPixmap pixmap(asset_path(assets_dir, relative));
    if (!pixmap.isNull()) {
        label->setPixmap(pixmap.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    return label;
}

}  // namespace theme
