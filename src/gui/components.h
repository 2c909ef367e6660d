#pragma once
// Shared widgets: the animated on/off switch, the language combo, the check-box look and the
// ordered table of languages and flags.
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QPropertyAnimation>
#include <QStyledItemDelegate>
#include <utility>
#include <vector>

#include "gui/theme.h"

// Display name -> flag file (in assets/flags), in combo order.
extern const std::vector<std::pair<QString, QString>> LANGUAGE_FLAGS;

class ToggleSwitch : public QCheckBox {
    Q_OBJECT
    Q_PROPERTY(double position READ position WRITE setPosition)
public:
    explicit ToggleSwitch(const Palette& colors, QWidget* parent = nullptr);

    Palette colors;
    double _position = 4.0;
    QPropertyAnimation* animation;

    double position() const { return _position; }
    void setPosition(double pos);

public slots:
    void setup_animation(int value);

protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;
};

class ComboItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ComboItemDelegate(int row_height = 40, QObject* parent = nullptr);
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    int _row_height;

protected:
    // A personal language says so in the list.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

void apply_checkbox_style(QCheckBox* checkbox, const QString& assets_dir, const Palette& colors);

// A new combo with the five languages, "Espagnol" current, nothing connected. The delegate is a
// child of the combo, also reachable as the combo's property "_item_delegate_ref".
QComboBox* create_language_combo(const QString& assets_dir, const Palette& colors, int height = 40,
                                 int min_width = 160);

// The data role that marks a personal language's item of a language combo.
inline constexpr int PERSONAL_LANGUAGE_ROLE = Qt::UserRole + 1;
// Puts the personal languages `names` after the shipped ones, marked as such (the globe for a
// flag, "(personnelle)" in the list, "Langue personnelle" as tooltip), in place of those of an
// earlier call. The item's text stays the language's name.
void set_personal_languages(QComboBox* combo, const QStringList& names, const QString& assets_dir);

// `text` for a label: a zero-width non-joiner between two ASCII punctuation characters, so
// that a font's ligatures ("->" drawn as an arrow) never show a shortcut as another text.
QString without_ligatures(const QString& text);

// The typeface of a shortcut where it must read exactly (two apostrophes are not a quotation
// mark): DejaVu Sans Mono, else Consolas, else the system's monospace one.
extern const char* const SHORTCUT_FONT_FAMILIES;  // as written in style sheets
QFont shortcut_font(QFont base);
// A line naming shortcuts between « and » (a conflict, a check) as rich text: escaped, each
// shortcut in the shortcut typeface.
QString shortcut_line_html(const QString& line);
