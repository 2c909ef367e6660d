// Which desktop sessions are Wayland ones: the X11 hook only reaches X clients there.
#include <QtTest>

#include "app/desktop_session.h"

class TestDesktopSession : public QObject {
    Q_OBJECT
private slots:
    void tells_a_wayland_session_data();
    void tells_a_wayland_session();
};

void TestDesktopSession::tells_a_wayland_session_data() {
    QTest::addColumn<QString>("session_type");  // "-": unset
    QTest::addColumn<QString>("wayland_display");
    QTest::addColumn<bool>("wayland");
    QTest::newRow("GNOME on Debian and Ubuntu") << "wayland"
                                                << "wayland-0" << true;
    QTest::newRow("type alone") << "wayland"
                                << "-" << true;
    QTest::newRow("letter case and blanks") << " Wayland "
                                            << "-" << true;
    QTest::newRow("X11 session") << "x11"
                                 << "-" << false;
    // A Wayland compositor's socket left in an X11 session's environment says nothing.
    QTest::newRow("X11 session, stray socket") << "x11"
                                               << "wayland-0" << false;
    QTest::newRow("no type, a Wayland socket") << "-"
                                               << "wayland-0" << true;
    QTest::newRow("no type, empty socket") << "-"
                                           << "" << false;
    QTest::newRow("tty") << "tty"
                         << "-" << false;
    QTest::newRow("nothing known") << "-"
                                   << "-" << false;
}

void TestDesktopSession::tells_a_wayland_session() {
    QFETCH(QString, session_type);
    QFETCH(QString, wayland_display);
    QFETCH(bool, wayland);
    QProcessEnvironment environment;
    if (session_type != QLatin1String("-"))
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), session_type);
    if (wayland_display != QLatin1String("-"))
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), wayland_display);
#ifdef Q_OS_WIN
    wayland = false;  // no such sessions
#endif
    QCOMPARE(desktop_session::is_wayland(environment), wayland);
}

QTEST_GUILESS_MAIN(TestDesktopSession)
#include "test_desktop_session.moc"
