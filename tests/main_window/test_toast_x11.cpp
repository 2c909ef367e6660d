// The replacement toast under a real X server (run_under_xvfb.sh starts a private Xvfb): a click
// on the toast goes to the window below it, and showing the toast takes the focus from nobody.
// Clicks are real pointer events of the server, made with xdotool (XTEST).
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QtTest>

#include <memory>

#include "gui/theme.h"
#include "gui/toast_overlay.h"
#include "test_env.h"

namespace {

// A plain window that records the clicks it gets, and whether the toast was on screen then.
class ClickTarget : public QWidget {
public:
    const ToastOverlay* toast = nullptr;
    int presses = 0;
    QPoint last_global;
    bool toast_shown_at_last = false;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        ++presses;
        last_global = event->globalPosition().toPoint();
        toast_shown_at_last = toast && toast->isVisible();
    }
};

}  // namespace

class TestToastX11 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void click_reaches_the_window_below_data();
    void click_reaches_the_window_below();
    void showing_takes_no_focus();

private:
    void xdotool(const QStringList& args) {
        const QString failure = run_keeping_events(QStringLiteral("xdotool"), args);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
};

void TestToastX11::initTestCase() {
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"),
             "needs the xcb platform under an X server (run through run_under_xvfb.sh)");
}

void TestToastX11::click_reaches_the_window_below_data() {
    QTest::addColumn<QString>("theme");
    QTest::newRow("light") << "light";
    QTest::newRow("dark") << "dark";
}

void TestToastX11::click_reaches_the_window_below() {
    QFETCH(QString, theme);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ClickTarget below;
    below.setWindowFlags(Qt::FramelessWindowHint);
    below.setGeometry(screen);
    below.show();
    QVERIFY(QTest::qWaitForWindowExposed(&below));

    ToastOverlay toast(Theme::get_colors(theme));
    below.toast = &toast;
    // The toast hides 800 ms after it shows; a click that the server handles only after that
    // proves nothing, so such a round is tried again.
    for (int round = 0; round < 5; ++round) {
        const int before = below.presses;
        toast.show_toast(QStringLiteral("'a"), QStringLiteral("á"));
        QTRY_COMPARE(toast.animation->state(), QAbstractAnimation::Stopped);
        QVERIFY(QTest::qWaitForWindowExposed(&toast));
        const QPoint centre = toast.geometry().center();
        xdotool({QStringLiteral("mousemove"), QString::number(centre.x()),
                 QString::number(centre.y()), QStringLiteral("click"), QStringLiteral("1")});
        QTRY_VERIFY2_WITH_TIMEOUT(below.presses > before,
                                  "the click on the toast never reached the window below it", 2000);
        QCOMPARE(below.last_global, centre);
        if (below.toast_shown_at_last)
            return;
        QTRY_VERIFY_WITH_TIMEOUT(!toast.isVisible(), 2000);
    }
    QFAIL("the toast was never still on screen when the click arrived");
}

void TestToastX11::showing_takes_no_focus() {
    QLineEdit field;
    field.resize(400, 40);
    field.show();
    QVERIFY(QTest::qWaitForWindowExposed(&field));
    xdotool(
        {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(field.winId())});
    QTRY_VERIFY(field.hasFocus());

    ToastOverlay toast(Theme::get_colors(QStringLiteral("light")));
    toast.show_toast(QStringLiteral("'e"), QStringLiteral("é"));
    QVERIFY(QTest::qWaitForWindowExposed(&toast));
    QTest::qWait(100);
    QVERIFY(field.hasFocus());
    QCOMPARE(QApplication::activeWindow(), &field);

    // Typing goes on into the field while the toast shows.
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
             QStringLiteral("abc")});
    QTRY_COMPARE(field.text(), QStringLiteral("abc"));
}

QTEST_MAIN(TestToastX11)
#include "test_toast_x11.moc"
