#pragma once
// The keyboard focus ring every window shares: a rounded ring in the theme's `primary_text`
// drawn around whichever control of the window has the focus, the same for buttons, check
// boxes, radio buttons, the switch, the combos and the fields, instead of each style's own
// rectangle. It shows while the keyboard is in use (from a key press on) and goes at the next
// mouse press, so that clicking does not leave rings behind.
#include <QPointer>
#include <QWidget>

#include "gui/theme.h"

namespace focus_ring {

// The property a control may carry (an int) to round the ring to its own corners; 10 px when
// absent.
inline constexpr const char* RADIUS_PROPERTY = "focus_ring_radius";
// How far out of the control the ring's outer edge lies, and its width, in pixels.
inline constexpr int OUTSET = 4;
inline constexpr int WIDTH = 2;

// Gives `window` its ring in the colours of `colors`, and turns off the style's own focus
// rectangles in it. Call it once, in the window's constructor.
void install(QWidget* window, const Palette& colors);

}  // namespace focus_ring

// The overlay itself, a child of the window it serves (use focus_ring::install).
class FocusRing : public QWidget {
    Q_OBJECT
public:
    FocusRing(QWidget* window, const QColor& colour);

    // The control the ring is drawn around now; null while it is hidden.
    QWidget* target() const { return shown_ ? target_.data() : nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _follow(QWidget* focused);
    void _place();

    QColor colour_;
    QPointer<QWidget> target_;
    bool shown_ = false;
};
