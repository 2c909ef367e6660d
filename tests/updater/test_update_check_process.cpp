// The update check as the program makes it: in a helper process (the built program started
// with --check-update) against a local server, read back by the running side. What a user
// meets: the announcement's three texts, or exactly one failure line, and always one end.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "http_script_server.h"
#include "update/update_check_process.h"

namespace {

const QByteArray API_TARGET = "/api/check_update.php?resource_id=11";

// Standard output into a file while it lives: the lines the program prints.
class StdoutCapture {
public:
    StdoutCapture() {
        QVERIFY(file_.open());
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        dup2(file_.handle(), STDOUT_FILENO);
    }
    ~StdoutCapture() { restore(); }
    QStringList lines() {
        restore();
        file_.seek(0);
        return QString::fromUtf8(file_.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    void restore() {
        if (saved_ < 0)
            return;
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};

// A helper of the test's: a shell script that ignores its arguments.
QString script(const QByteArray& body) {
    static QTemporaryDir folder;
    static int count = 0;
    QFile file(folder.filePath(QStringLiteral("helper-%1.sh").arg(++count)));
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\n" + body + "\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    return file.fileName();
}

}  // namespace

class TestUpdateCheckProcess : public QObject {
    Q_OBJECT

private slots:
    void outcome_data();
    void outcome();
    void context_gone_ends_the_helper();
};

void TestUpdateCheckProcess::outcome_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("answer");  // the update API's answer; empty: 404
    QTest::addColumn<QString>("announced");  // the version announced; empty: none
    QTest::addColumn<QString>("failure");    // part of the one failure line; empty: none

    const QString program = QStringLiteral(ORVALUME_EXECUTABLE);
    const nlohmann::json newer = {{"success", true},
                                  {"latest_version", "9.0.0"},
                                  {"download_url", "https://example.org/dl"},
                                  {"changelog", "Première ligne\n« Deuxième »"}};
    const QByteArray newer_answer =
        HttpScriptServer::response(200, "OK", QByteArray::fromStdString(newer.dump()));
    const QByteArray same_answer =
        HttpScriptServer::response(200, "OK", R"({"success": true, "latest_version": "0.0.1"})");

    QTest::newRow("newer version") << program << newer_answer << "9.0.0" << QString();
    QTest::newRow("no newer version") << program << same_answer << QString() << QString();
    QTest::newRow("service answers 404")
        << program << QByteArray() << QString() << QStringLiteral("404");
    QTest::newRow("helper missing") << QStringLiteral("/nonexistent/orvalume") << newer_answer
                                    << QString() << QStringLiteral("n'a pas pu démarrer");
    QTest::newRow("helper ends with an error")
        << script("exit 3") << newer_answer << QString() << QStringLiteral("avant sa fin");
    QTest::newRow("helper writes without end")
        << script("exec yes ligne") << newer_answer << QString() << QStringLiteral("trop longue");
}

void TestUpdateCheckProcess::outcome() {
    QFETCH(QString, program);
    QFETCH(QByteArray, answer);
    QFETCH(QString, announced);
    QFETCH(QString, failure);

    HttpScriptServer server;
    QVERIFY(server.isListening());
    if (!answer.isEmpty())
        server.route(API_TARGET, HttpScriptServer::answer(answer));
    qputenv(Updater::LOCAL_SERVICE_VARIABLE, server.base_url().toUtf8());

    QStringList versions, urls, notes;
    int finished = 0;
    QObject context;
    StdoutCapture capture;
    update_check_process::start(
        &context,
        [&](const QString& latest, const QString& url, const QString& note) {
            versions << latest;
            urls << url;
            notes << note;
        },
        [&finished] { ++finished; }, program);
    QTRY_COMPARE_WITH_TIMEOUT(finished, 1, 20000);
    QTest::qWait(100);  // nothing more comes
    const QStringList lines = capture.lines();

    QCOMPARE(finished, 1);
    if (announced.isEmpty()) {
        QVERIFY(versions.isEmpty());
    } else {
        QCOMPARE(versions, QStringList{announced});
        QCOMPARE(urls, QStringList{QStringLiteral("https://example.org/dl")});
        QCOMPARE(notes, QStringList{QStringLiteral("Première ligne\n« Deuxième »")});
    }
    const QStringList failures =
        lines.filter(QRegularExpression(QStringLiteral("^\\[Updater\\] ")));
    if (failure.isEmpty()) {
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
    } else {
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures[0].startsWith(QString::fromUtf8(Updater::FAILURE_PREFIX)) &&
                     failures[0].contains(failure),
                 qPrintable(failures[0]));
    }
    // The helper's own lines go nowhere else: no result line reaches the program's output.
    QVERIFY(lines.filter(QString::fromLatin1(update_check_process::RESULT_PREFIX)).isEmpty());
}

void TestUpdateCheckProcess::context_gone_ends_the_helper() {
    // A helper that does not end and its owner destroyed: neither callback, no process left.
    int called = 0;
    auto context = std::make_unique<QObject>();
    update_check_process::start(
        context.get(), [&called](const QString&, const QString&, const QString&) { ++called; },
        [&called] { ++called; }, script("exec sleep 60"));
    QPointer<QProcess> helper = context->findChild<QProcess*>();
    QVERIFY(helper);
    QTRY_COMPARE(helper->state(), QProcess::Running);
    const qint64 pid = helper->processId();
    context.reset();
    QTest::qWait(200);
    QCOMPARE(called, 0);
    QVERIFY2(!QFile::exists(QStringLiteral("/proc/%1").arg(pid)),
             "the helper still runs after its owner was destroyed");
}

QTEST_GUILESS_MAIN(TestUpdateCheckProcess)
#include "test_update_check_process.moc"
