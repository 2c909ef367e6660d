// The update check against a real local HTTP server, and the update notice under the offscreen
// platform.
//
// Each check runs in a child process (this executable with "--child"), so that its standard
// output holds exactly what the updater printed; the child reports the callback and the end of
// the check on standard error. The server lives in the parent.
#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFrame>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QNetworkInterface>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "../core/stdout_capture.h"
#include "core/engine.h"
#include "gui/update_window.h"
#include "http_script_server.h"
#include "test_env.h"
#include "update/http_response.h"
#include "update/updater.h"

namespace {

const QByteArray API_TARGET = "/api/check_update.php?resource_id=11";
const QString PREFIX = QString::fromUtf8(Updater::FAILURE_PREFIX);

// ---- child side -------------------------------------------------------------------------

void child_report(const QByteArray& line) {
    std::fwrite(line.constData(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// --child <website> <current version> <options>; options, separated by commas: "normal",
// "throw" (the callback throws), "quit:<ms>" (the application quits after <ms> and main
// returns normally while the check is under way), "deadline:<ms>" (the check's deadline),
// "trust:<file>" (a certificate trusted besides the system's).
int child_main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString website = args.value(2);
    const QString current = args.value(3);
    const QStringList options = args.value(4).split(QLatin1Char(','));

    QObject context;  // the check's; it goes before the application object
    Updater updater(current, website);
    bool throwing = false;
    for (const QString& option : options) {
        const QString value = option.section(QLatin1Char(':'), 1);
        if (option == QLatin1String("throw")) {
            throwing = true;
        } else if (option.startsWith(QLatin1String("quit:"))) {
            QTimer::singleShot(value.toInt(), &app, &QCoreApplication::quit);
        } else if (option.startsWith(QLatin1String("deadline:"))) {
            updater.set_deadline_ms(value.toInt());
        } else if (option.startsWith(QLatin1String("trust:"))) {
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.addCaCertificates(QSslCertificate::fromPath(value));
            QSslConfiguration::setDefaultConfiguration(config);
        }
    }
    updater.check_for_updates(
        &context,
        [throwing](const QString& latest, const QString& url, const QString& notes) {
            child_report(
                "CALLBACK " +
                QJsonDocument(QJsonArray{latest, url, notes}).toJson(QJsonDocument::Compact));
            if (throwing)
                throw std::runtime_error("callback refused the announcement");
        },
        [&app] {
            child_report("FINISHED");
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        });
    return app.exec();
}

// ---- parent side ------------------------------------------------------------------------

struct ChildResult {
    QString out;
    QString err;
    QStringList callbacks;  // each a compact JSON array of the three texts
    bool finished = false;
    int exit_code = -1;
    bool crashed = false;
    qint64 elapsed_ms = 0;
};

// Milliseconds on one monotonic clock of this process.
qint64 now_ms() {
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

// A child's time runs from its start to its end, whenever it is collected.
QProcess* start_child(const QString& website, const QString& current, const QString& mode) {
    auto* process = new QProcess;
    process->setProperty("started_ms", now_ms());
    QObject::connect(process, &QProcess::finished, process,
                     [process] { process->setProperty("ended_ms", now_ms()); });
    process->start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--child"), website, current, mode});
    return process;
}

// Waits (serving the event loop, hence the server) until `process` ends, then collects it.
ChildResult collect_child(QProcess* process, int timeout_ms = 15000) {
    if (process->state() != QProcess::NotRunning) {
        QEventLoop loop;
        QObject::connect(process, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(timeout_ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    ChildResult result;
    const QVariant ended = process->property("ended_ms");
    result.elapsed_ms = (ended.isValid() ? ended.toLongLong() : now_ms()) -
                        process->property("started_ms").toLongLong();
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished();
    }
    result.out = QString::fromUtf8(process->readAllStandardOutput());
    const QByteArray err = process->readAllStandardError();
    result.err = QString::fromUtf8(err);
    for (const QByteArray& line : err.split('\n')) {
        if (line.startsWith("CALLBACK "))
            result.callbacks << QString::fromUtf8(line.mid(9));
        else if (line == "FINISHED")
            result.finished = true;
    }
    result.crashed = process->exitStatus() != QProcess::NormalExit;
    result.exit_code = process->exitCode();
    delete process;
    return result;
}

ChildResult run_child(const QString& website, const QString& current = QStringLiteral("1.2.1"),
                      const QString& mode = QStringLiteral("normal")) {
    return collect_child(start_child(website, current, mode));
}

QString callback_json(const QString& latest, const QString& url, const QString& notes) {
    return QString::fromUtf8(
        QJsonDocument(QJsonArray{latest, url, notes}).toJson(QJsonDocument::Compact));
}

QByteArray ok_json(const QByteArray& body) { return HttpScriptServer::response(200, "OK", body); }

// The TLS tests' certificate (tests/updater/data/make_certificate.sh): localhost, 127.0.0.1.
QString certificate_path() {
    return TestEnv::source_dir() + QStringLiteral("/tests/updater/data/localhost.crt");
}

void serve_tls(HttpScriptServer& server) {
    QFile key(TestEnv::source_dir() + QStringLiteral("/tests/updater/data/localhost.key"));
    QVERIFY(key.open(QIODevice::ReadOnly));
    const QList<QSslCertificate> certificate = QSslCertificate::fromPath(certificate_path());
    QCOMPARE(certificate.size(), 1);
    server.use_tls(certificate.first(), QSslKey(key.readAll(), QSsl::Rsa));
}

// The child ended by itself, without a crash or a sanitizer report.
#define VERIFY_CLEAN_EXIT(result)                                    \
    do {                                                             \
        QVERIFY2(!(result).crashed, qPrintable((result).err));       \
        QVERIFY2((result).exit_code == 0, qPrintable((result).err)); \
    } while (false)

// The one failure line, with a description of its own.
void verify_failure_line(const QString& out, const QString& contains) {
    QVERIFY2(out.endsWith(QLatin1Char('\n')) && out.count(QLatin1Char('\n')) == 1, qPrintable(out));
    QVERIFY2(out.startsWith(PREFIX), qPrintable(out));
    const QString description = out.mid(PREFIX.size()).trimmed();
    QVERIFY2(!description.isEmpty(), qPrintable(out));
    QVERIFY2(description.contains(contains, Qt::CaseInsensitive), qPrintable(out));
}

}  // namespace

class TestUpdater : public QObject {
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void request_is_plain_and_follows_redirects();
    void waits_for_data_at_most_five_seconds();
    void addresses();
    void refused_addresses_data();
    void refused_addresses();
    void outside_plain_http_is_never_contacted();
    void ends_by_its_deadline_whatever_the_server_sends();
    void over_tls_data();
    void over_tls();
    void quitting_during_a_slow_answer_exits_at_once();
    void abandoned_when_its_context_goes();
};

void TestUpdater::answers_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("moved");  // served at /moved when not empty
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("expected_callback");  // "" = no callback; {base} = the website
    QTest::addColumn<QString>("failure");  // "" = no line; "*" = the line; else a part of {e}

    const QString none;
    const QString base = QStringLiteral("{base}");
    const QString normal = QStringLiteral("normal");
    const QString dl = QStringLiteral("https://dl.example.com/OrvaLume-Setup.exe");

    // Versions and the "success" rule.
    QTest::newRow("equal version") << ok_json(R"({"success": true, "latest_version": "1.2.1"})")
                                   << QByteArray() << normal << none << none;
    QTest::newRow("equal with a trailing zero")
        << ok_json(R"({"success": true, "latest_version": "1.2.1.0"})") << QByteArray() << normal
        << none << none;
    QTest::newRow("older version") << ok_json(R"({"success": true, "latest_version": "1.2.0"})")
                                   << QByteArray() << normal << none << none;
    QTest::newRow("1.10.0 is newer than 1.2.1 (numeric order)")
        << ok_json(R"({"success": true, "latest_version": "1.10.0", "download_url":
                   "https://dl.example.com/OrvaLume-Setup.exe", "changelog": "Corrections", "x": 3})")
        << QByteArray() << normal << callback_json("1.10.0", dl, "Corrections") << none;
    QTest::newRow("version text passed on as received")
        << ok_json(R"({"success": true, "latest_version": "v1.3", "download_url":
                   "https://dl.example.com/OrvaLume-Setup.exe"})")
        << QByteArray() << normal << callback_json("v1.3", dl, "") << none;
    QTest::newRow("latest_version absent means 1.0.0")
        << ok_json(R"({"success": true})") << QByteArray() << normal << none << none;
    QTest::newRow("download_url absent: the resources page")
        << ok_json(R"({"success": true, "latest_version": "2.0.0", "changelog": "Nouveau"})")
        << QByteArray() << normal << callback_json("2.0.0", base + "/ressources/", "Nouveau")
        << none;
    QTest::newRow("success 1 counts as true")
        << ok_json(
               R"({"success": 1, "latest_version": "2.0.0", "download_url": "http://dl.example.com/a"})")
        << QByteArray() << normal << callback_json("2.0.0", "http://dl.example.com/a", "") << none;
    QTest::newRow("success \"true\" is no update")
        << ok_json(R"({"success": "true", "latest_version": "2.0.0"})") << QByteArray() << normal
        << none << none;
    QTest::newRow("success 2 is no update")
        << ok_json(R"({"success": 2, "latest_version": "2.0.0"})") << QByteArray() << normal << none
        << none;
    QTest::newRow("success absent is no update")
        << ok_json(R"({"latest_version": "2.0.0"})") << QByteArray() << normal << none << none;

    // What the server sends is not trusted.
    for (const char* unsafe : {"file:///etc/passwd", "javascript:alert(1)", "/downloads/setup.exe",
                               "\\\\\\\\server\\\\share\\\\setup.exe", "https:///no-host"}) {
        QTest::newRow(qPrintable(QStringLiteral("download_url %1: the resources page").arg(unsafe)))
            << ok_json(R"({"success": true, "latest_version": "2.0", "download_url": ")" +
                       QByteArray(unsafe) + "\"}")
            << QByteArray() << normal << callback_json("2.0", base + "/ressources/", "") << none;
    }
    QTest::newRow("decoded as UTF-8 whatever the headers say")
        << HttpScriptServer::response(
               200, "OK", R"({"success": true, "latest_version": "2.0", "changelog": "café ✓"})",
               "Content-Type: application/json; charset=iso-8859-1\r\n")
        << QByteArray() << normal
        << callback_json("2.0", base + "/ressources/", QString::fromUtf8("café ✓")) << none;

    // Failures: the one line.
    QTest::newRow("404") << HttpScriptServer::response(404, "Not Found", "<html>absent</html>",
                                                       "Content-Type: text/html\r\n")
                         << QByteArray() << normal << none << "404";
    QTest::newRow("500 error page")
        << HttpScriptServer::response(500, "Internal Server Error", "<html>oops</html>",
                                      "Content-Type: text/html\r\n")
        << QByteArray() << normal << none << "500";
    QTest::newRow("HTML page instead of JSON")
        << HttpScriptServer::response(200, "OK",
                                      "<!DOCTYPE html><html><body>Maintenance</body></html>",
                                      "Content-Type: text/html\r\n")
        << QByteArray() << normal << none << "JSON";
    QTest::newRow("empty body") << ok_json("") << QByteArray() << normal << none << "JSON";
    QTest::newRow("invalid UTF-8")
        << ok_json("{\"success\": true, \"latest_version\": \"2.0\", \"changelog\": \"caf\xe9\"}")
        << QByteArray() << normal << none << "UTF-8";
    QTest::newRow("top level is an array")
        << ok_json(R"([{"success": true, "latest_version": "2.0"}])") << QByteArray() << normal
        << none << "object";
    QTest::newRow("latest_version is not a version number")
        << ok_json(R"({"success": true, "latest_version": "nouvelle"})") << QByteArray() << normal
        << none << "version";
    QTest::newRow("latest_version is not a text")
        << ok_json(R"({"success": true, "latest_version": 2})") << QByteArray() << normal << none
        << "latest_version";
    const QByteArray big_notes(Updater::MAX_BODY_BYTES + 16, 'x');
    const QByteArray big_body =
        R"({"success": true, "latest_version": "2.0", "changelog": ")" + big_notes + "\"}";
    QTest::newRow("body over the cap, announced by Content-Length")
        << ok_json(big_body) << QByteArray() << normal << none << "limit";
    QTest::newRow("body over the cap, no length given")
        << HttpScriptServer::response(200, "OK", big_body, "Content-Type: application/json\r\n",
                                      true)
        << QByteArray() << normal << none << "limit";
    QTest::newRow("body just under the cap is read")
        << ok_json(R"({"success": true, "latest_version": "2.0", "changelog": ")" +
                   QByteArray(Updater::MAX_BODY_BYTES - 100, 'x') + "\"}")
        << QByteArray() << normal
        << callback_json("2.0", base + "/ressources/", QString(Updater::MAX_BODY_BYTES - 100, 'x'))
        << none;
    QTest::newRow("callback throws")
        << ok_json(R"({"success": true, "latest_version": "2.0"})") << QByteArray()
        << QStringLiteral("throw") << callback_json("2.0", base + "/ressources/", "")
        << "callback refused the announcement";

    // Redirects.
    QTest::newRow("redirect followed")
        << HttpScriptServer::response(302, "Found", "", "Location: /moved\r\n")
        << ok_json(R"({"success": true, "latest_version": "3.0"})") << normal
        << callback_json("3.0", base + "/ressources/", "") << none;
    QTest::newRow("redirect to an outside plain-http host refused")
        << HttpScriptServer::response(302, "Found", "",
                                      "Location: http://updates.example.com/x\r\n")
        << QByteArray() << normal << none << "redirect";
    QTest::newRow("redirect to a file refused")
        << HttpScriptServer::response(302, "Found", "", "Location: file:///etc/passwd\r\n")
        << QByteArray() << normal << none << "*";
    QTest::newRow("redirect loop")
        << HttpScriptServer::response(302, "Found", "", "Location: " + API_TARGET + "\r\n")
        << QByteArray() << normal << none << "more than 10 redirects";

    // How the answer is framed.
    const QByteArray update = R"({"success": true, "latest_version": "2.0"})";
    const QString announced = callback_json("2.0", base + "/ressources/", "");
    QTest::newRow("chunked body with an extension and a trailer")
        << "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;name=x\r\n" + update.left(5) +
               "\r\n" + QByteArray::number(update.size() - 5, 16) + "\r\n" + update.mid(5) +
               "\r\n0\r\nX-Trailer: t\r\n\r\n"
        << QByteArray() << normal << announced << none;
    QTest::newRow("body up to the end of the connection, HTTP/1.0")
        << "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n" + update << QByteArray()
        << normal << announced << none;
    QTest::newRow("interim 100 answer skipped, bare LF line ends")
        << "HTTP/1.1 100 Continue\n\nHTTP/1.1 200 OK\nContent-Length: " +
               QByteArray::number(update.size()) + "\n\n" + update
        << QByteArray() << normal << announced << none;
    QTest::newRow("chunk over the cap")
        << "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
               QByteArray::number(Updater::MAX_BODY_BYTES + 1, 16) + "\r\n" + update
        << QByteArray() << normal << none << "limit";
    QTest::newRow("answer cut short")
        << "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n" + update
        << QByteArray() << normal << none << "closed before the end";
    QTest::newRow("conflicting lengths")
        << "HTTP/1.1 200 OK\r\nContent-Length: 43\r\nContent-Length: 44\r\n\r\n" + update
        << QByteArray() << normal << none << "Content-Length";
    QTest::newRow("header over the limit")
        << "HTTP/1.1 200 OK\r\nX-Large: " + QByteArray(HttpResponseReader::MAX_HEAD_BYTES, 'a') +
               "\r\n\r\n" + update
        << QByteArray() << normal << none << "header exceeds the limit of 65536 bytes";
    QTest::newRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n") << QByteArray() << normal
                              << none << "not HTTP";
}

void TestUpdater::answers() {
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, moved);
    QFETCH(QString, mode);
    QFETCH(QString, expected_callback);
    QFETCH(QString, failure);

    HttpScriptServer server;
    QVERIFY(server.isListening());
    server.route(API_TARGET, HttpScriptServer::answer(reply));
    if (!moved.isEmpty())
        server.route("/moved", HttpScriptServer::answer(moved));

    const ChildResult result = run_child(server.base_url(), QStringLiteral("1.2.1"), mode);
    VERIFY_CLEAN_EXIT(result);
    QVERIFY(result.finished);
    QVERIFY(!server.requests.isEmpty());
    QCOMPARE(server.requests.first().target, API_TARGET);

    if (expected_callback.isEmpty()) {
        QCOMPARE(result.callbacks, QStringList());
    } else {
        expected_callback.replace(QStringLiteral("{base}"), server.base_url());
        QCOMPARE(result.callbacks, QStringList{expected_callback});
    }
    if (!failure.isEmpty())
        verify_failure_line(result.out, failure == QLatin1String("*") ? QString() : failure);
    else
        QCOMPARE(result.out, QString());
}

void TestUpdater::request_is_plain_and_follows_redirects() {
    // The first answer tries to set a cookie and moves the client on; the second request must
    // carry no cookie either.
    HttpScriptServer server;
    server.route(API_TARGET, HttpScriptServer::answer(HttpScriptServer::response(
                                 301, "Moved Permanently", "",
                                 "Location: /v2/check\r\nSet-Cookie: session=secret; Path=/\r\n")));
    server.route("/v2/check", HttpScriptServer::answer(
                                  ok_json(R"({"success": true, "latest_version": "1.2.1"})")));

    const ChildResult result = run_child(server.base_url());
    VERIFY_CLEAN_EXIT(result);
    QVERIFY(result.finished);
    QCOMPARE(result.out, QString());
    QCOMPARE(server.requests.size(), 2);
    QCOMPARE(server.requests[0].target, API_TARGET);
    QCOMPARE(server.requests[1].target, QByteArray("/v2/check"));
    for (const auto& request : server.requests) {
        const QByteArray head = request.raw_head;
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.headers.value("user-agent"), QByteArray("OrvaLume-Updater"));
        const QByteArray encoding = request.headers.value("accept-encoding").toLower();
        QVERIFY2(!encoding.contains("gzip") && !encoding.contains("deflate") &&
                     !encoding.contains("br") && !encoding.contains("zstd"),
                 head.constData());
        // Nothing beyond what HTTP/1.1 needs: no cookie, credential, body or locale.
        const QSet<QByteArray> allowed{"host",       "user-agent",      "accept-encoding",
                                       "connection", "accept-language", "accept"};
        for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
            QVERIFY2(allowed.contains(it.key()), head.constData());
        QCOMPARE(request.headers.value("accept-language", "*"), QByteArray("*"));
    }
}

void TestUpdater::waits_for_data_at_most_five_seconds() {
    // Two checks side by side: a server that accepts and never answers (time-out), and one
    // whose every pause is at most 3 s but whose whole answer takes 6.5 s (no time-out).
    HttpScriptServer silent;
    silent.route(API_TARGET, HttpScriptServer::Script{});
    HttpScriptServer slow;
    const QByteArray body = R"({"success": true, "latest_version": "9.0"})";
    const QByteArray head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
        QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    slow.route(API_TARGET, HttpScriptServer::Script{
                               {{500, head}, {3000, body.left(10)}, {3000, body.mid(10)}}, true});

    QProcess* silent_child = start_child(silent.base_url(), "1.2.1", "normal");
    QProcess* slow_child = start_child(slow.base_url(), "1.2.1", "normal");
    const ChildResult timed_out = collect_child(silent_child);
    const ChildResult answered = collect_child(slow_child);

    VERIFY_CLEAN_EXIT(timed_out);
    VERIFY_CLEAN_EXIT(answered);
    QVERIFY(timed_out.finished);
    verify_failure_line(timed_out.out, QStringLiteral("5 s"));
    QVERIFY2(timed_out.elapsed_ms >= 4500 && timed_out.elapsed_ms < 12000,
             qPrintable(QString::number(timed_out.elapsed_ms)));
    QCOMPARE(silent.requests.size(), 1);

    QVERIFY(answered.finished);
    QCOMPARE(answered.out, QString());
    QCOMPARE(answered.callbacks,
             QStringList{callback_json("9.0", slow.base_url() + "/ressources/", "")});
}

void TestUpdater::addresses() {
    // Whatever address the build was given (https, or a loopback http address for a local
    // stand-in), the update check accepts it.
    const QString build = QStringLiteral(ORVALUME_WEBSITE_URL);
    QVERIFY2(Updater::is_allowed_service_url(QUrl(build)), qPrintable(build));
    QString base = build;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const Updater shipped(QStringLiteral("1.2.1"));
    QCOMPARE(shipped.current_version, QStringLiteral("1.2.1"));
    QCOMPARE(shipped.update_url, base + QString::fromLatin1(API_TARGET));
    QCOMPARE(shipped.resources_url, base + QStringLiteral("/ressources/"));

    Updater::set_default_website_url(QStringLiteral("http://127.0.0.1:9/"));
    const Updater local(QStringLiteral("1.2.1"));
    Updater::set_default_website_url(QString());
    QCOMPARE(local.update_url,
             QStringLiteral("http://127.0.0.1:9") + QString::fromLatin1(API_TARGET));
    QCOMPARE(local.resources_url, QStringLiteral("http://127.0.0.1:9/ressources/"));
    QCOMPARE(Updater::default_website_url(), build);

    // A local stand-in from the environment is taken only on a loopback host.
    const char* variable = Updater::LOCAL_SERVICE_VARIABLE;
    qputenv(variable, "http://127.0.0.1:9");
    QCOMPARE(Updater::default_website_url(), QStringLiteral("http://127.0.0.1:9"));
    qputenv(variable, "http://[::1]:9");
    QCOMPARE(Updater::default_website_url(), QStringLiteral("http://[::1]:9"));
    for (const char* elsewhere :
         {"https://example.org", "http://10.0.0.1:9", "file:///tmp", "127.0.0.1:9"}) {
        qputenv(variable, elsewhere);
        QCOMPARE(Updater::default_website_url(), build);
    }
    qunsetenv(variable);
    QCOMPARE(Updater::default_website_url(), build);
}

void TestUpdater::refused_addresses_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https") << "https://www.example.com" << true;
    QTest::newRow("http 127.0.0.1") << "http://127.0.0.1:8080" << true;
    QTest::newRow("http 127.9.8.7") << "http://127.9.8.7" << true;
    QTest::newRow("http ::1") << "http://[::1]:8080" << true;
    QTest::newRow("http localhost") << "http://LocalHost:8080" << true;
    QTest::newRow("http outside host") << "http://www.example.com" << false;
    QTest::newRow("http 10.0.0.1") << "http://10.0.0.1" << false;
    QTest::newRow("loopback-looking name") << "http://127.0.0.1.example.com" << false;
    QTest::newRow("localhost subdomain") << "http://localhost.example.com" << false;
    QTest::newRow("ftp loopback") << "ftp://127.0.0.1" << false;
    QTest::newRow("file") << "file:///tmp/answer.json" << false;
    QTest::newRow("no host") << "https://" << false;
    QTest::newRow("empty") << "" << false;
}

void TestUpdater::refused_addresses() {
    QFETCH(QString, address);
    QFETCH(bool, allowed);
    QCOMPARE(Updater::is_allowed_service_url(QUrl(address)), allowed);
}

void TestUpdater::outside_plain_http_is_never_contacted() {
    // A server on every interface, addressed through a non-loopback address of this machine: a
    // plain-http base there is refused before any request.
    QString outside;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()) {
            outside = address.toString();
            break;
        }
    }
    if (outside.isEmpty())
        QSKIP("this machine has no non-loopback IPv4 address");
    HttpScriptServer server(QHostAddress::AnyIPv4);
    QVERIFY(server.isListening());
    server.route(API_TARGET, HttpScriptServer::answer(
                                 ok_json(R"({"success": true, "latest_version": "9.0"})")));

    const QString website = QStringLiteral("http://%1:%2").arg(outside).arg(server.serverPort());
    const ChildResult result = run_child(website);
    VERIFY_CLEAN_EXIT(result);
    QVERIFY(result.finished);
    verify_failure_line(result.out, QStringLiteral("https"));
    QCOMPARE(result.callbacks, QStringList());
    QTest::qWait(100);
    QCOMPARE(server.requests.size(), 0);
}

void TestUpdater::ends_by_its_deadline_whatever_the_server_sends() {
    // Answers that never end, all checked at once with a deadline of 8 s (the wait for data is
    // 5 s at most): what keeps coming fast meets a bound of the answer, what trickles in meets
    // the deadline. What memory they take: bench/update.
    constexpr int DEADLINE_MS = 8000;
    using Script = HttpScriptServer::Script;
    const QByteArray status = "HTTP/1.1 200 OK\r\n";
    const QByteArray head =
        status + "Content-Type: application/json\r\nContent-Length: 100000\r\n\r\n";
    QByteArray header_lines;
    while (header_lines.size() < 64 * 1024)
        header_lines += "X-Filler: " + QByteArray(80, 'a') + "\r\n";
    struct Case {
        const char* name;
        Script script;
        bool tls;
        QString failure;
    };
    const QString head_limit = QStringLiteral("header exceeds the limit");
    const QString deadline = QStringLiteral("no complete answer from %1 within 8 s");
    const QList<Case> cases{
        {"a header line without end",
         Script{{{0, status + "X-Endless: "}, {0, QByteArray(64 * 1024, 'a')}}, false, true}, false,
         head_limit},
        {"header lines without end", Script{{{0, status}, {0, header_lines}}, false, true}, false,
         head_limit},
        {"a header line without end, over TLS",
         Script{{{0, status + "X-Endless: "}, {0, QByteArray(64 * 1024, 'a')}}, false, true}, true,
         head_limit},
        {"a header byte every 3 s", Script{{{0, status + "X-Slow: "}, {3000, "a"}}, false, true},
         false, deadline},
        {"a body byte every 3 s", Script{{{0, head}, {3000, "x"}}, false, true}, false, deadline},
    };

    std::vector<std::unique_ptr<HttpScriptServer>> servers;
    QList<QProcess*> children;
    for (const Case& c : cases) {
        servers.push_back(std::make_unique<HttpScriptServer>());
        HttpScriptServer& server = *servers.back();
        if (c.tls)
            serve_tls(server);
        server.route(API_TARGET, c.script);
        QString options = QStringLiteral("deadline:%1").arg(DEADLINE_MS);
        if (c.tls)
            options += QStringLiteral(",trust:") + certificate_path();
        children << start_child(server.base_url(), QStringLiteral("1.2.1"), options);
    }
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const ChildResult result = collect_child(children[i], DEADLINE_MS + 10000);
        const QString url = servers[i]->base_url() + QString::fromLatin1(API_TARGET);
        const QString why =
            QStringLiteral("%1: %2 ms, %3").arg(c.name).arg(result.elapsed_ms).arg(result.out);
        VERIFY_CLEAN_EXIT(result);
        QVERIFY2(result.finished, qPrintable(why));
        QCOMPARE(result.callbacks, QStringList());
        QCOMPARE(servers[i]->requests.size(), 1);
        verify_failure_line(result.out, c.failure == deadline ? deadline.arg(url) : c.failure);
        if (c.failure == deadline)
            QVERIFY2(result.elapsed_ms >= DEADLINE_MS, qPrintable(why));
        QVERIFY2(result.elapsed_ms < DEADLINE_MS + 4000, qPrintable(why));
    }
}

void TestUpdater::over_tls_data() {
    QTest::addColumn<QString>("host");     // "" = 127.0.0.1, in the certificate
    QTest::addColumn<bool>("trusted");     // the certificate is trusted by the child
    QTest::addColumn<bool>("downgrade");   // the answer moves the client on to plain http
    QTest::addColumn<QString>("failure");  // "" = the update is announced
    QTest::newRow("trusted certificate") << QString() << true << false << QString();
    QTest::newRow("untrusted certificate") << QString() << false << false << "certificate";
    QTest::newRow("host not in the certificate") << "127.0.0.2" << true << false << "host name";
    QTest::newRow("redirect from https down to http") << QString() << true << true << "redirect";
}

void TestUpdater::over_tls() {
    QFETCH(QString, host);
    QFETCH(bool, trusted);
    QFETCH(bool, downgrade);
    QFETCH(QString, failure);
    HttpScriptServer plain;
    plain.route("/moved",
                HttpScriptServer::answer(ok_json(R"({"success": true, "latest_version": "9.0"})")));
    HttpScriptServer server(QHostAddress::AnyIPv4);
    serve_tls(server);
    if (downgrade)
        server.route(API_TARGET, HttpScriptServer::answer(HttpScriptServer::response(
                                     302, "Found", "",
                                     "Location: " + plain.base_url().toLatin1() + "/moved\r\n")));
    else
        server.route(API_TARGET, HttpScriptServer::answer(
                                     ok_json(R"({"success": true, "latest_version": "9.0"})")));
    QString website = server.base_url();
    if (!host.isEmpty())
        website.replace(QStringLiteral("127.0.0.1"), host);

    const ChildResult result = run_child(
        website, QStringLiteral("1.2.1"),
        trusted ? QStringLiteral("trust:") + certificate_path() : QStringLiteral("normal"));
    VERIFY_CLEAN_EXIT(result);
    QVERIFY(result.finished);
    QCOMPARE(plain.requests.size(), 0);
    if (failure.isEmpty()) {
        QCOMPARE(result.out, QString());
        QCOMPARE(result.callbacks, QStringList{callback_json("9.0", website + "/ressources/", "")});
        return;
    }
    verify_failure_line(result.out, failure);
    QCOMPARE(result.callbacks, QStringList());
    // A refused certificate ends the connection before the request.
    QCOMPARE(server.requests.size(), downgrade ? 1 : 0);
}

void TestUpdater::quitting_during_a_slow_answer_exits_at_once() {
    // The answer (an update) would come after 4 s; the program quits after 300 ms and main()
    // returns normally with the check still waiting.
    HttpScriptServer server;
    server.route(API_TARGET,
                 HttpScriptServer::Script{
                     {{4000, ok_json(R"({"success": true, "latest_version": "9.0"})")}}, true});
    const ChildResult result =
        collect_child(start_child(server.base_url(), "1.2.1", "quit:300"), 10000);
    VERIFY_CLEAN_EXIT(result);
    QCOMPARE(server.requests.size(), 1);  // the check was under way
    QVERIFY2(result.elapsed_ms < 3000, qPrintable(QString::number(result.elapsed_ms)));
    QCOMPARE(result.callbacks, QStringList());
    QVERIFY(!result.finished);
    QCOMPARE(result.out, QString());
}

void TestUpdater::abandoned_when_its_context_goes() {
    // The window a check belongs to goes while the answer (an update) is still 1.5 s away: the
    // connection closes at once, and nothing is called or printed afterwards.
    HttpScriptServer server;
    server.route(API_TARGET,
                 HttpScriptServer::Script{
                     {{1500, ok_json(R"({"success": true, "latest_version": "9.0"})")}}, true});
    auto context = std::make_unique<QObject>();
    bool called = false, finished = false;
    StdoutCapture capture;
    const Updater updater(QStringLiteral("1.2.1"), server.base_url());
    updater.check_for_updates(
        context.get(), [&](const QString&, const QString&, const QString&) { called = true; },
        [&] { finished = true; });
    QTRY_COMPARE(server.requests.size(), 1);
    QCOMPARE(server.disconnections, 0);
    context.reset();
    QTRY_COMPARE_WITH_TIMEOUT(server.disconnections, 1, 1000);
    QTest::qWait(1500);
    QVERIFY(!called);
    QVERIFY(!finished);
    QCOMPARE(capture.lines(), QStringList{});
}

// ---- the update notice ------------------------------------------------------------------

class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

class TestUpdateWindow : public QObject {
    Q_OBJECT
private slots:
    void init() { env_ = std::make_unique<TestEnv>(); }
    void cleanup() { env_.reset(); }
    void texts_are_plain_data();
    void texts_are_plain();
    void empty_notes_leave_no_frame();
    void long_notes_wrap_inside_the_fixed_window();
    void long_notes_scroll_inside_their_frame_data();
    void long_notes_scroll_inside_their_frame();
    void short_notes_need_no_scrolling();
    void download_opens_the_address_and_closes_data();
    void download_opens_the_address_and_closes();
    void later_closes_without_opening();
    void theme_comes_from_the_configuration();

private:
    std::unique_ptr<TestEnv> env_;
};

void TestUpdateWindow::texts_are_plain_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("notes");
    QTest::newRow("ordinary") << "1.3.0"
                              << "Corrections de bugs.";
    QTest::newRow("markup shown literally") << "<b>2.0</b>"
                                            << "<i>Nouveau</i> &amp; <a href=\"x\">lien</a>";
}

void TestUpdateWindow::texts_are_plain() {
    QFETCH(QString, version);
    QFETCH(QString, notes);
    UpdateWindow window(nullptr, nullptr, version, "https://example.com/dl", notes);
    QCOMPARE(window.windowTitle(), QStringLiteral("Mise à jour disponible"));
    QCOMPARE(window.title_label->text(), QStringLiteral("Mise à jour disponible !"));
    QCOMPARE(window.version_label->text(), QStringLiteral("La version ") + version +
                                               QStringLiteral(" de OrvaLume est disponible."));
    QCOMPARE(window.version_label->textFormat(), Qt::PlainText);
    QVERIFY(window.notes_label);
    QCOMPARE(window.notes_label->text(), notes);
    QCOMPARE(window.notes_label->textFormat(), Qt::PlainText);
    QCOMPARE(window.btn_later->text(), QStringLiteral("Plus tard"));
    QCOMPARE(window.btn_download->text(), QStringLiteral("Télécharger"));
    QCOMPARE(window.download_url, QStringLiteral("https://example.com/dl"));
}

void TestUpdateWindow::empty_notes_leave_no_frame() {
    UpdateWindow window(nullptr, nullptr, "2.0", "https://example.com/dl", "");
    QVERIFY(!window.notes_frame);
    QVERIFY(!window.notes_label);
    // The star, the title and the version line: no other label.
    QCOMPARE(window.findChildren<QLabel*>().size(), 3);
    QVERIFY(window.findChild<QFrame*>(QStringLiteral("notes_frame")) == nullptr);
}

void TestUpdateWindow::long_notes_wrap_inside_the_fixed_window() {
    QStringList words;
    for (int i = 0; i < 40; ++i)
        words << QStringLiteral("amélioration%1").arg(i);
    UpdateWindow window(nullptr, nullptr, "2.0", "https://example.com/dl", words.join(' '));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QCOMPARE(window.size(), QSize(450, 300));
    QCOMPARE(window.minimumSize(), QSize(450, 300));
    QCOMPARE(window.maximumSize(), QSize(450, 300));
    QVERIFY(window.notes_label->wordWrap());
    const QRect frame = window.notes_frame->geometry();
    const QRect label(window.notes_label->mapTo(&window, QPoint(0, 0)), window.notes_label->size());
    QVERIFY(window.rect().contains(frame));
    // Across, the notes stay within the frame (down, they may run on and scroll).
    QVERIFY2(label.left() >= frame.left() && label.right() <= frame.right(),
             qPrintable(QStringLiteral("%1 %2").arg(label.width()).arg(frame.width())));
    // Wrapped over several lines rather than widened.
    QVERIFY(window.notes_label->height() >= 2 * window.notes_label->fontMetrics().height());
    QVERIFY(window.notes_label->fontMetrics().horizontalAdvance(words.join(' ')) > label.width());

    // The fixed looks of the buttons and the star image.
    QCOMPARE(window.btn_later->size(), QSize(120, 40));
    QCOMPARE(window.btn_download->height(), 40);
    QCOMPARE(window.btn_later->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(window.btn_download->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(window.btn_later->x() < window.btn_download->x());
    QLabel* star = nullptr;
    for (QLabel* candidate : window.findChildren<QLabel*>())
        if (!candidate->pixmap().isNull())
            star = candidate;
    QVERIFY(star);
    QVERIFY(star->pixmap().width() <= 24 && star->pixmap().height() <= 24);
}

void TestUpdateWindow::long_notes_scroll_inside_their_frame_data() {
    QTest::addColumn<QString>("theme");
    QTest::newRow("light") << "light";
    QTest::newRow("dark") << "dark";
}

void TestUpdateWindow::long_notes_scroll_inside_their_frame() {
    QFETCH(QString, theme);
    OrvaLumeEngine engine;
    QVERIFY(engine.config->set("theme", theme.toStdString()));
    const Palette colors = Theme::get_colors(theme);
    QStringList lines;
    for (int i = 1; i < 40; ++i)
        lines << QStringLiteral("• Amélioration numéro %1 de cette version").arg(i);
    lines << QStringLiteral("Dernière ligne des notes");
    UpdateWindow window(nullptr, &engine, "2.0", "https://example.com/dl", lines.join('\n'));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), QSize(450, 300));

    // The frame lies between the version line and the buttons, inside the window.
    const QRect frame = window.notes_frame->geometry();
    QVERIFY(window.rect().contains(frame));
    QVERIFY(frame.top() > window.version_label->geometry().bottom());
    QVERIFY(frame.bottom() < window.btn_later->geometry().top());
    QVERIFY(frame.bottom() < window.btn_download->geometry().top());

    // The notes scroll inside it: what shows of them lies within the frame, and the end can
    // be brought into view.
    QScrollArea* area = nullptr;
    for (QWidget* w = window.notes_label->parentWidget(); w && !area; w = w->parentWidget())
        area = qobject_cast<QScrollArea*>(w);
    QVERIFY2(area, "the release notes do not scroll");
    QVERIFY(window.notes_frame->isAncestorOf(area));
    const QRect shown(area->viewport()->mapTo(&window, QPoint(0, 0)), area->viewport()->size());
    QVERIFY(frame.contains(shown));
    QVERIFY(shown.height() >= 2 * window.notes_label->fontMetrics().height());
    QScrollBar* bar = area->verticalScrollBar();
    QVERIFY(bar->isVisible());
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), 0);
    // The mouse wheel over the notes scrolls them down to their end.
    const QPointF middle(shown.width() / 2.0, shown.height() / 2.0);
    for (int step = 0; step < 100 && bar->value() < bar->maximum(); ++step) {
        QWheelEvent wheel(middle, area->viewport()->mapToGlobal(middle), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(area->viewport(), &wheel);
    }
    QCOMPARE(bar->value(), bar->maximum());
    const int label_bottom =
        window.notes_label->mapTo(area->viewport(), QPoint(0, window.notes_label->height())).y();
    QVERIFY2(
        label_bottom <= area->viewport()->height() + 1,
        qPrintable(QStringLiteral("%1 > %2").arg(label_bottom).arg(area->viewport()->height())));
    QVERIFY(label_bottom >=
            area->viewport()->height() - window.notes_label->fontMetrics().height());

    // The frame's look goes on behind the notes: its colour, and the thin primary scroll bar.
    const QImage image = window.grab().toImage();
    QCOMPARE(image.pixelColor(shown.left() + 1, shown.top() + 1), QColor(colors["bg_input"]));
    QCOMPARE(image.pixelColor(frame.left(), frame.center().y()), QColor(colors["border"]));
    QVERIFY(bar->width() <= 6);
    const QPoint handle = bar->mapTo(&window, QPoint(bar->width() / 2, bar->height() - 4));
    QCOMPARE(image.pixelColor(handle), QColor(colors["primary"]));
}

void TestUpdateWindow::short_notes_need_no_scrolling() {
    UpdateWindow window(nullptr, nullptr, "2.0", "https://example.com/dl",
                        "Corrections de bugs.\nPlus rapide.");
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY(window.notes_label->height() >= 2 * window.notes_label->fontMetrics().height());
    QScrollArea* area = nullptr;
    for (QWidget* w = window.notes_label->parentWidget(); w && !area; w = w->parentWidget())
        area = qobject_cast<QScrollArea*>(w);
    if (area) {
        QVERIFY(!area->verticalScrollBar()->isVisible());
        QCOMPARE(area->viewport()->height(), window.notes_label->height());
    }
    // The frame hugs the two lines, with the same margin above and below, and room is left
    // below it.
    const QRect label(window.notes_label->mapTo(window.notes_frame, QPoint(0, 0)),
                      window.notes_label->size());
    QVERIFY2(label.top() >= 15 && label.top() <= 17, qPrintable(QString::number(label.top())));
    QCOMPARE(window.notes_frame->height() - 1 - label.bottom(), label.top());
    QVERIFY(window.notes_frame->geometry().bottom() + 20 < window.btn_later->geometry().top());
}

void TestUpdateWindow::download_opens_the_address_and_closes_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("opened");
    QTest::newRow("https") << "https://dl.example.com/setup.exe?v=2"
                           << "https://dl.example.com/setup.exe?v=2";
    QTest::newRow("file address given directly")
        << "file:///etc/passwd" << Updater::default_resources_url();
    QTest::newRow("blanks around") << "  https://dl.example.com/setup.exe \n"
                                   << "https://dl.example.com/setup.exe";
    QTest::newRow("tab before") << "\thttps://dl.example.com/get?v=2"
                                << "https://dl.example.com/get?v=2";
}

void TestUpdateWindow::download_opens_the_address_and_closes() {
    QFETCH(QString, address);
    QFETCH(QString, opened);
    UrlRecorder web, files;
    QDesktopServices::setUrlHandler("https", &web, "open");
    QDesktopServices::setUrlHandler("http", &web, "open");
    QDesktopServices::setUrlHandler("file", &files, "open");
    UpdateWindow window(nullptr, nullptr, "2.0", address, "");
    window.show();
    QTest::mouseClick(window.btn_download, Qt::LeftButton);
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("http");
    QDesktopServices::unsetUrlHandler("file");
    QCOMPARE(web.opened, QList<QUrl>{QUrl(opened)});
    QCOMPARE(files.opened, QList<QUrl>{});
    QVERIFY(!window.isVisible());
}

void TestUpdateWindow::later_closes_without_opening() {
    UrlRecorder web;
    QDesktopServices::setUrlHandler("https", &web, "open");
    UpdateWindow window(nullptr, nullptr, "2.0", "https://dl.example.com/setup.exe", "Notes");
    window.show();
    QTest::mouseClick(window.btn_later, Qt::LeftButton);
    QDesktopServices::unsetUrlHandler("https");
    QVERIFY(!window.isVisible());
    QCOMPARE(web.opened, QList<QUrl>{});
}

void TestUpdateWindow::theme_comes_from_the_configuration() {
    OrvaLumeEngine engine;
    QVERIFY(engine.config->set("theme", "dark"));
    UpdateWindow dark(nullptr, &engine, "2.0", "https://example.com", "n");
    QCOMPARE(dark.colors, Theme::get_colors("dark"));
    QVERIFY(engine.config->set("theme", "light"));
    UpdateWindow light(nullptr, &engine, "2.0", "https://example.com", "n");
    QCOMPARE(light.colors, Theme::get_colors("light"));
}

// The command line for one of the two suites: test function names given on the command line
// go to the suite that has them; empty when names were given and none is this suite's.
QStringList suite_arguments(const QMetaObject& suite, const QStringList& all) {
    static const QSet<QString> with_value{"-o",          "-maxwarnings", "-eventdelay", "-keydelay",
                                          "-mousedelay", "-repeat",      "-platform"};
    QStringList args{all.value(0)};
    bool names_given = false, own_names = false;
    for (qsizetype i = 1; i < all.size(); ++i) {
        const QString& arg = all[i];
        if (arg.startsWith(QLatin1Char('-'))) {
            args << arg;
            if (with_value.contains(arg) && i + 1 < all.size())
                args << all[++i];
            continue;
        }
        names_given = true;
        const QString name = arg.section(QLatin1Char(':'), 0, 0);
        if (suite.indexOfMethod(QMetaObject::normalizedSignature(qPrintable(name + "()"))) >= 0) {
            args << arg;
            own_names = true;
        }
    }
    return names_given && !own_names ? QStringList() : args;
}

int main(int argc, char** argv) {
    if (argc > 1 && qstrcmp(argv[1], "--child") == 0)
        return child_main(argc, argv);
    QApplication app(argc, argv);
    TestUpdater updater;
    TestUpdateWindow window;
    int status = 0;
    for (QObject* suite : {static_cast<QObject*>(&updater), static_cast<QObject*>(&window)}) {
        const QStringList args = suite_arguments(*suite->metaObject(), app.arguments());
        if (!args.isEmpty())
            status |= QTest::qExec(suite, args);
    }
    return status;
}

#include "test_updater.moc"
