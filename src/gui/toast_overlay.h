#pragma once
// The replacement toast: a small card near the bottom of the primary screen that shows the
// shortcut, an arrow and its replacement for a moment. It never takes the focus and lets mouse
// clicks through to the window below.
#include <QFrame>
#include <QLabel>
#include <QPropertyAnimation>
#include <QWidget>

#include "gui/theme.h"

class ToastOverlay : public QWidget {
    Q_OBJECT
public:
    // Always a top-level window: `parent` is accepted and ignored.
    explicit ToastOverlay(const Palette& colors, QWidget* parent = nullptr);

    Palette colors;
    QFrame* card = nullptr;
    QLabel* lbl_short = nullptr;
    QLabel* lbl_res = nullptr;
    QLabel* lbl_note = nullptr;  // "Annulé :", shown for an undo only
    QPropertyAnimation* animation = nullptr;

    void build_ui();

public slots:
    void show_toast(const QString& shortcut, const QString& result);
    // After an undo: "Annulé :", the replacement, the arrow, the shortcut put back; shown and
    // hidden as show_toast does.
    void show_undo(const QString& shortcut, const QString& replacement);
    void hide_toast();

private:
    void _show(const QString& from, const QString& to);
};
