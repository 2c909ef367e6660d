// A build made with ORVALUME_UPDATE_CHECK=OFF never asks the maker's web site: the check of the
// build's own address ends at once, silently, without a request. (In a build with the check on
// the same call would reach out to the real site, so it is not made there.)
#include <QCoreApplication>
#include <QTest>

#include "../core/stdout_capture.h"
#include "gui/main_window.h"
#include "update/updater.h"

class TestUpdateCheckOption : public QObject {
    Q_OBJECT
private slots:
    void build_without_the_check_never_asks_the_site();
};

void TestUpdateCheckOption::build_without_the_check_never_asks_the_site() {
#if ORVALUME_UPDATE_CHECK
    QSKIP("this build has the update check (ORVALUME_UPDATE_CHECK=ON); stage 20 builds without it");
#else
    qunsetenv(Updater::LOCAL_SERVICE_VARIABLE);
    Updater::set_default_website_url(QString());
    // The program's own check: the version it shows, the build's web-site address.
    const Updater updater(QString::fromLatin1(MainWindow::CURRENT_VERSION));
    QString site = QStringLiteral(ORVALUME_WEBSITE_URL);
    while (site.endsWith(QLatin1Char('/')))
        site.chop(1);
    QCOMPARE(updater.update_url, site + QLatin1String(Updater::API_PATH));

    bool called = false, finished = false;
    QObject context;
    StdoutCapture capture;
    updater.check_for_updates(
        &context, [&](const QString&, const QString&, const QString&) { called = true; },
        [&] { finished = true; });
    // Ended before returning, hence no request.
    QVERIFY(finished);
    QTest::qWait(200);
    QVERIFY(!called);
    QCOMPARE(capture.lines(), QStringList{});
#endif
}

QTEST_GUILESS_MAIN(TestUpdateCheckOption)
#include "test_update_check_option.moc"
