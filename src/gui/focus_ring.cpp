#include "gui/focus_ring.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadioButton>

namespace {

// Whether the keyboard is what the user moves through the windows with now: set by a key
// press, cleared by a mouse press, for every window of the program.
class InputMode : public QObject {
    Q_OBJECT
public:
    static InputMode& instance() {
        static InputMode* mode = [] {
            auto* m = new InputMode(qApp);
            qApp->installEventFilter(m);
            return m;
        }();
        return *mode;
    }
    bool keyboard = false;

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::KeyPress && !keyboard) {
            keyboard = true;
            emit changed();
        } else if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) &&
                   keyboard) {
            keyboard = false;
            emit changed();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    using QObject::QObject;
};

}  // namespace

namespace focus_ring {

void install(QWidget* window, const Palette& colors) {
    // The style's own focus rectangles (Fusion's light-blue square) give way to the ring.
    window->setStyleSheet(window->styleSheet() +
                          QStringLiteral("\nQAbstractButton, QComboBox, QAbstractItemView, "
                                         "QLineEdit { outline: none; }"));
    new FocusRing(window, QColor(colors.value(QStringLiteral("primary_text"))));
}

}  // namespace focus_ring

FocusRing::FocusRing(QWidget* window, const QColor& colour) : QWidget(window), colour_(colour) {
    setObjectName(QStringLiteral("focus_ring"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { _follow(now); });
    connect(&InputMode::instance(), &InputMode::changed, this,
            [this] { _follow(QApplication::focusWidget()); });
}

void FocusRing::_follow(QWidget* focused) {
    QWidget* window = parentWidget();
    const bool ours = focused && focused != this && focused->window() == window->window();
    if (target_ && target_ != focused)
        target_->removeEventFilter(this);
    if (!ours || !InputMode::instance().keyboard) {
        if (!ours)
            target_ = nullptr;
        shown_ = false;
        hide();
        return;
    }
    if (target_ != focused) {
        target_ = focused;
        target_->installEventFilter(this);
    }
    shown_ = true;
    _place();
}

void FocusRing::_place() {
    if (!target_ || !shown_ || !target_->isVisible()) {
        hide();
        return;
    }
    const QPoint origin = target_->mapTo(parentWidget(), QPoint(0, 0));
    QSize size = target_->size();
    // A check box or radio button stretched by its layout: the ring hugs its box and text.
    // (a check box without a text, such as the switch, keeps its own size)
    const auto* button = qobject_cast<QAbstractButton*>(target_.data());
    if ((qobject_cast<QCheckBox*>(target_) || qobject_cast<QRadioButton*>(target_)) &&
        !button->text().isEmpty())
        size.setWidth(qMin(size.width(), target_->sizeHint().width() + 4));
    setGeometry(QRect(origin, size)
                    .adjusted(-focus_ring::OUTSET, -focus_ring::OUTSET, focus_ring::OUTSET,
                              focus_ring::OUTSET));
    raise();
    show();
    update();
}

bool FocusRing::eventFilter(QObject* watched, QEvent* event) {
    if (watched == target_) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
                _place();
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FocusRing::paintEvent(QPaintEvent* /*event*/) {
    if (!target_)
        return;
    bool has_radius = false;
    const int own = target_->property(focus_ring::RADIUS_PROPERTY).toInt(&has_radius);
    const qreal radius = (has_radius ? own : 10) + focus_ring::OUTSET - focus_ring::WIDTH / 2.0;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour_);
    pen.setWidth(focus_ring::WIDTH);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const qreal half = focus_ring::WIDTH / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), radius, radius);
}

#include "focus_ring.moc"
