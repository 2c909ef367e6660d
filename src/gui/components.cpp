#include "gui/components.h"

#include "gui/focus_ring.h"

#include <QAbstractItemView>
#include <QFile>
#include <QIcon>
#include <QListView>
#include <QPainter>
#include <QPalette>
#include <QVariant>

const std::vector<std::pair<QString, QString>> LANGUAGE_FLAGS = {
    {QStringLiteral("Espagnol"), QStringLiteral("es.png")},
    {QStringLiteral("Allemand"), QStringLiteral("de.png")},
    {QStringLiteral("Italien"), QStringLiteral("it.png")},
    {QStringLiteral("Portugais"), QStringLiteral("pt.png")},
    {QStringLiteral("Français"), QStringLiteral("fr.png")},
};

namespace {

QString color(const Palette& colors, const char* key) { return colors.value(QLatin1String(key)); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// ToggleSwitch

ToggleSwitch::ToggleSwitch(const Palette& colors, QWidget* parent)
    : QCheckBox(parent), colors(colors), animation(new QPropertyAnimation(this, "position", this)) {
    setFixedSize(65, 32);
    setCursor(Qt::PointingHandCursor);
    setProperty(focus_ring::RADIUS_PROPERTY, 16);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setDuration(200);
    connect(this, &QCheckBox::stateChanged, this, &ToggleSwitch::setup_animation);
}

void ToggleSwitch::setPosition(double pos) {
    _position = pos;
    update();
}

void ToggleSwitch::setup_animation(int value) {
    animation->stop();
    animation->setEndValue(value != 0 ? double(width() - 28) : 4.0);
    animation->start();
}

bool ToggleSwitch::hitButton(const QPoint& pos) const { return contentsRect().contains(pos); }

void ToggleSwitch::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(
        QColor(isChecked() ? color(colors, "primary") : color(colors, "control_border")));
    painter.drawRoundedRect(QRectF(0, 0, width(), height()), 16, 16);
    painter.setBrush(QColor(QStringLiteral("#FFFFFF")));
    painter.drawEllipse(QRectF(_position, 4, 24, 24));
    painter.end();
}

// ---------------------------------------------------------------------------------------------
// ComboItemDelegate

ComboItemDelegate::ComboItemDelegate(int row_height, QObject* parent)
    : QStyledItemDelegate(parent), _row_height(row_height) {}

QSize ComboItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    const QSize base = QStyledItemDelegate::sizeHint(option, index);
    return QSize(base.width(), _row_height);
}

void ComboItemDelegate::initStyleOption(QStyleOptionViewItem* option,
                                        const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.data(PERSONAL_LANGUAGE_ROLE).toBool())
        option->text += QStringLiteral("  (personnelle)");
}

// ---------------------------------------------------------------------------------------------
// Check-box look

void apply_checkbox_style(QCheckBox* checkbox, const QString& assets_dir, const Palette& colors) {
    checkbox->setCursor(Qt::PointingHandCursor);
    checkbox->setProperty(focus_ring::RADIUS_PROPERTY, 6);
    const QString check = theme::asset_url(assets_dir, QStringLiteral("icons/check-white.png"));
    checkbox->setStyleSheet(
        QStringLiteral("QCheckBox { font-size: 13px; color: %1; font-weight: bold; }\n"
                       "QCheckBox::indicator { width: 16px; height: 16px; border-radius: 4px;"
                       " border: 2px solid %2; background-color: %3; }\n"
                       "QCheckBox::indicator:checked { background-color: %4; border: 2px solid %4;"
                       " image: url(\"%5\"); }")
            .arg(color(colors, "text_main"), color(colors, "control_border"),
                 color(colors, "bg_input"), color(colors, "primary"), check));
}

// ---------------------------------------------------------------------------------------------
// Language combo

QComboBox* create_language_combo(const QString& assets_dir, const Palette& colors, int height,
                                 int min_width) {
    const QString bg_card = color(colors, "bg_card");
    const QString text_main = color(colors, "text_main");

    // 1. The box.
    auto* combo = new QComboBox();
    combo->setCursor(Qt::PointingHandCursor);
    combo->setFixedHeight(height);
    combo->setMinimumWidth(min_width);
    combo->setProperty(focus_ring::RADIUS_PROPERTY, 8);

    // 2. Its own list view as the popup.
    auto* view = new QListView();
    view->setSpacing(2);
    view->setFrameShape(QFrame::NoFrame);
    combo->setView(view);

    // 3. The view's palette.
    QPalette view_palette = view->palette();
    view_palette.setColor(QPalette::Text, QColor(text_main));
    view_palette.setColor(QPalette::WindowText, QColor(text_main));
    view_palette.setColor(QPalette::Base, QColor(bg_card));
    view->setPalette(view_palette);

    // 4. The popup container: opaque, frameless, card-coloured, no system shadow.
    if (QWidget* container = view->window(); container && container != view) {
        container->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
        container->setAttribute(Qt::WA_TranslucentBackground, false);
        container->setAutoFillBackground(true);
        QPalette container_palette = container->palette();
        container_palette.setColor(QPalette::Window, QColor(bg_card));
        container->setPalette(container_palette);
        container->setStyleSheet(QStringLiteral("background-color: %1;").arg(bg_card));
    }

    // 5. The box's look.
    const QString down = theme::asset_url(assets_dir, QStringLiteral("icons/chevron-down.png"));
    const QString up = theme::asset_url(assets_dir, QStringLiteral("icons/chevron-up.png"));
    combo->setStyleSheet(
        QStringLiteral(
            "QComboBox { background-color: %1; border: 1px solid %2; border-radius: 8px;"
            " padding: 5px 15px 5px 15px; font-weight: bold; color: %3; font-size: 14px; }\n"
            "QComboBox:hover { background-color: %4; border: 1px solid %5; }\n"
            "QComboBox:on { border: 1px solid %5; background-color: %4; }\n"
            "QComboBox::drop-down { border: none; width: 35px; }\n"
            "QComboBox::down-arrow { image: url(\"%6\"); width: 12px; height: 12px; }\n"
            "QComboBox::down-arrow:on { image: url(\"%7\"); }\n"
            "QComboBox QAbstractItemView { background-color: %8; color: %3;"
            " border: 1px solid %2; border-radius: 10px; selection-background-color: %5;"
            " selection-color: #FFFFFF; outline: none; padding: 6px; }\n"
            "QComboBox QAbstractItemView::item { color: %3; min-height: 35px;"
            " padding: 5px 10px 5px 10px; border-radius: 6px; }\n"
            "QComboBox QAbstractItemView::item:hover { background-color: %4; color: %3; }\n"
            // Once items have a rule of their own, the view's selection colours no longer reach
            // them: the selected row says it again, after the hover rule so that it wins.
            "QComboBox QAbstractItemView::item:selected { background-color: %5; color: #FFFFFF; }")
            .arg(color(colors, "bg_input"), color(colors, "control_border"), text_main,
                 color(colors, "bg_hover"), color(colors, "primary"), down, up, bg_card));

    // 6. Icon size.
    combo->setIconSize(QSize(20, 20));

    // 7. Fixed 38 px rows; the delegate is the combo's child and dies with it.
    auto* delegate = new ComboItemDelegate(38, combo);
    delegate->setObjectName(QStringLiteral("_item_delegate_ref"));
    combo->setItemDelegate(delegate);
    combo->setProperty("_item_delegate_ref", QVariant::fromValue<QObject*>(delegate));

    // 8. The languages, with their flags when the image can be read.
    for (const auto& [name, flag] : LANGUAGE_FLAGS) {
        const QString path = theme::asset_path(assets_dir, QStringLiteral("flags/") + flag);
        combo->addItem(QFile::exists(path) ? QIcon(path) : QIcon(), name);
    }
    return combo;
}

void set_personal_languages(QComboBox* combo, const QStringList& names, const QString& assets_dir) {
    for (int i = combo->count() - 1; i >= 0; --i)
        if (combo->itemData(i, PERSONAL_LANGUAGE_ROLE).toBool())
            combo->removeItem(i);
    const QString path = theme::asset_path(assets_dir, QStringLiteral("icons/globe_dark.png"));
    const QIcon icon = QFile::exists(path) ? QIcon(path) : QIcon();
    for (const QString& name : names) {
        combo->addItem(icon, name);
        const int index = combo->count() - 1;
        combo->setItemData(index, true, PERSONAL_LANGUAGE_ROLE);
        combo->setItemData(index, QStringLiteral("Langue personnelle"), Qt::ToolTipRole);
    }
}

QString without_ligatures(const QString& text) {
    const auto punctuation = [](QChar c) {
        return c.unicode() < 128 && (c.isPunct() || c.isSymbol());
    };
    QString out;
    out.reserve(text.size() * 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i > 0 && punctuation(text[i - 1]) && punctuation(text[i]))
            out += QChar(0x200C);
        out += text[i];
    }
    return out;
}

const char* const SHORTCUT_FONT_FAMILIES = "\"DejaVu Sans Mono\", \"Consolas\", monospace";

QFont shortcut_font(QFont base) {
    base.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Consolas"),
                      QStringLiteral("monospace")});
    return base;
}

QString shortcut_line_html(const QString& line) {
    QString out;
    qsizetype at = 0;
    for (;;) {
        const qsizetype open = line.indexOf(QStringLiteral("« "), at);
        const qsizetype close = open < 0 ? -1 : line.indexOf(QStringLiteral(" »"), open + 2);
        if (close < 0)
            break;
        out += line.mid(at, open - at).toHtmlEscaped();
        out += QStringLiteral("«&nbsp;<span style=\"font-family: %1;\">%2</span>&nbsp;»")
                   .arg(QString::fromLatin1(SHORTCUT_FONT_FAMILIES).toHtmlEscaped(),
                        line.mid(open + 2, close - open - 2).toHtmlEscaped());
        at = close + 2;
    }
    return out + line.mid(at).toHtmlEscaped();
}
