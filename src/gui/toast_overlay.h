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
    QLabel* lbl_arrow = nullptr;
    QLabel* lbl_notice = nullptr;  // a notice's text, shown in the shortcut's place
    QPropertyAnimation* animation = nullptr;

    void build_ui();

public slots:
    void show_toast(const QString& shortcut, const QString& result);
    // After an undo: "Annulé :", the replacement, the arrow, the shortcut put back; shown and
    // hidden as show_toast does.
    void show_undo(const QString& shortcut, const QString& replacement);
    // A notice for the user (a replacement that could not be made, and why), in the same card,
    // shown for NOTICE_MS: the timers of replacements shown before it do not hide it.
    void show_notice(const QString& text);
    void hide_toast();

public:
    static constexpr int NOTICE_MS = 4000;

private:
    void _show(const QString& from, const QString& to);
    void _present(int ms);

    quint64 showing_ = 0;         // counts the showings
    quint64 notice_showing_ = 0;  // the showing of the notice up, 0: none
};
