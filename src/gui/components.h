#pragma once
// Shared widgets: the animated on/off switch, the language combo, the check-box look and the
// ordered table of languages and flags.
#include <QCheckBox>
#include <QComboBox>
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
};

void apply_checkbox_style(QCheckBox* checkbox, const QString& assets_dir, const Palette& colors);

// A new combo with the five languages, "Espagnol" current, nothing connected. The delegate is a
// child of the combo, also reachable as the combo's property "_item_delegate_ref".
QComboBox* create_language_combo(const QString& assets_dir, const Palette& colors, int height = 40,
                                 int min_width = 160);
