#include "gui/toast_overlay.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QTimer>

namespace {

constexpr int SLIDE_MS = 200;
constexpr int SHOW_MS = 800;
constexpr int BOTTOM_GAP = 100;
constexpr int SLIDE_PX = 20;

}  // namespace

ToastOverlay::ToastOverlay(const Palette& colors_, QWidget* /*parent*/)
    : QWidget(nullptr), colors(colors_) {
    // WA_TransparentForMouseEvents only keeps Qt from delivering clicks inside this program;
    // WindowTransparentForInput makes the window system itself pass them to whatever window
    // lies below (an empty input shape on X11, WS_EX_TRANSPARENT on Windows).
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::WindowTransparentForInput);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    build_ui();
    animation = new QPropertyAnimation(this, "geometry", this);
    animation->setDuration(SLIDE_MS);
}

void ToastOverlay::build_ui() {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);

    card = new QFrame(this);
    card->setObjectName(QStringLiteral("ToastCard"));
    card->setStyleSheet(
        QStringLiteral("QFrame#ToastCard { background-color: %1; border-radius: 15px;"
                       " border: 2px solid %2; }")
            .arg(colors.value("bg_card"), colors.value("primary")));
    outer->addWidget(card);

    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(15, 8, 15, 8);

    const QString label_look = QStringLiteral(
        "color: %1; font-size: %2px; %3font-family: 'Inter'; border: none; background: "
        "transparent;");

    // Only for an undo: "Annulé :" before the replacement that was taken back.
    lbl_note = new QLabel(QStringLiteral("Annulé :"), card);
    lbl_note->setStyleSheet(label_look.arg(colors.value("text_secondary")).arg(14).arg(QString()));
    lbl_note->hide();
    row->addWidget(lbl_note);

    lbl_short = new QLabel(card);
    lbl_short->setStyleSheet(
        label_look.arg(colors.value("text_main")).arg(16).arg("font-weight: bold; "));
    row->addWidget(lbl_short);
    row->addSpacing(10);

    lbl_arrow = new QLabel(QStringLiteral("→"), card);
    lbl_arrow->setStyleSheet(label_look.arg(colors.value("text_secondary")).arg(16).arg(QString()));
    row->addWidget(lbl_arrow);
    row->addSpacing(10);

    lbl_res = new QLabel(card);
    lbl_res->setStyleSheet(
        label_look.arg(colors.value("primary")).arg(20).arg("font-weight: bold; "));
    row->addWidget(lbl_res);

    lbl_notice = new QLabel(card);
    lbl_notice->setStyleSheet(label_look.arg(colors.value("text_main")).arg(14).arg(QString()));
    lbl_notice->hide();
    row->addWidget(lbl_notice);
}

void ToastOverlay::show_toast(const QString& shortcut, const QString& result) {
    lbl_note->hide();
    _show(shortcut, result);
}

void ToastOverlay::show_undo(const QString& shortcut, const QString& replacement) {
    lbl_note->show();
    _show(replacement, shortcut);
}

void ToastOverlay::show_notice(const QString& text) {
    for (QLabel* label : {lbl_note, lbl_short, lbl_arrow, lbl_res})
        label->hide();
    lbl_notice->setText(text);
    lbl_notice->show();
    _present(NOTICE_MS);
    notice_showing_ = showing_;
}

void ToastOverlay::_show(const QString& from, const QString& to) {
    notice_showing_ = 0;
    lbl_notice->hide();
    for (QLabel* label : {lbl_short, lbl_arrow, lbl_res})
        label->show();
    lbl_short->setText(from);
    lbl_res->setText(to);
    _present(SHOW_MS);
}

void ToastOverlay::_present(int ms) {
    adjustSize();

    QRect screen_rect(0, 0, 0, 0);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        screen_rect = screen->geometry();
    const int w = width();
    const int h = height();
    // Integer division truncates toward zero, also for a toast wider than the screen.
    const int x = (screen_rect.width() - w) / 2;
    const int y = screen_rect.height() - BOTTOM_GAP - h;
    const QRect start_rect(x, y + SLIDE_PX, w, h);
    const QRect end_rect(x, y, w, h);

    setGeometry(start_rect);
    show();
    raise();

    animation->stop();
    animation->setStartValue(start_rect);
    animation->setEndValue(end_rect);
    animation->start();

    // One timer per showing; earlier ones are left pending and hide whatever is shown then,
    // but not a notice shown after them.
    const quint64 showing = ++showing_;
    QTimer::singleShot(ms, this, [this, showing] {
        if (showing >= notice_showing_)
            hide_toast();
    });
}

void ToastOverlay::hide_toast() {
    notice_showing_ = 0;
    hide();
}
