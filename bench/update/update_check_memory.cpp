// Time, memory and CPU of one update check against servers that never finish their answer,
// with the real deadline (Updater::DEADLINE_MS).
//
// Each case is a local server (tests/updater/http_script_server.h) and a child process (this
// program with --child) that makes one check and reads its own /proc/self/status: the resident
// size before the check (idle), its peak (VmHWM), and the resident size 3 s after the check has
// ended (does anything go on reading?). The slow cases run side by side, then the fast ones
// one after the other. With --qnam, each case is run a second time through a bare
// QNetworkAccessManager GET (transfer timeout TIMEOUT_MS, abort() at the deadline), for
// comparison.
//
// Usage: bench_update_memory [--qnam] [text]   (with a text: only the cases whose name holds it)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <sys/resource.h>

#include "http_script_server.h"
#include "update/updater.h"

namespace {

const QByteArray API_TARGET = Updater::API_PATH;
constexpr int AFTER_MS = 3000;

qint64 status_kb(const char* field) {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

qint64 cpu_ms() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

QString data_path(const char* name) {
    return QStringLiteral(ORVALUME_SOURCE_DIR "/tests/updater/data/") + QLatin1String(name);
}

// --child <updater|qnam> <website>: one check; "RESULT idle hwm end_ms after cpu_ms" on
// standard error, the updater's line (or QNAM's error) on standard output.
int child_main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString way = app.arguments().value(2);
    const QString website = app.arguments().value(3);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(QSslCertificate::fromPath(data_path("localhost.crt")));
    QSslConfiguration::setDefaultConfiguration(config);

    const qint64 idle = status_kb("VmRSS:");
    QElapsedTimer clock;
    clock.start();
    const auto ended = [&clock, idle] {
        const qint64 end_ms = clock.elapsed();
        const qint64 cpu = cpu_ms();
        QTimer::singleShot(AFTER_MS, [idle, end_ms, cpu] {
            std::fprintf(stderr, "RESULT %lld %lld %lld %lld %lld %lld\n", idle,
                         status_kb("VmHWM:"), end_ms, status_kb("VmRSS:"), cpu, cpu_ms() - cpu);
            std::fflush(nullptr);
            // Leaves at once: a manager whose thread is still reading would hold the exit.
            std::_Exit(0);
        });
    };

    QObject context;
    if (way == QLatin1String("updater")) {
        Updater(QStringLiteral("1.2.1"), website).check_for_updates(&context, {}, ended);
    } else {
        auto* manager = new QNetworkAccessManager(&context);
        QNetworkRequest request{QUrl(website + QLatin1String(Updater::API_PATH))};
        request.setTransferTimeout(Updater::TIMEOUT_MS);
        QNetworkReply* reply = manager->get(request);
        QTimer::singleShot(Updater::DEADLINE_MS, reply, &QNetworkReply::abort);
        // The body is read as it comes and the reply aborted past the limit, as the update
        // check did with this class.
        auto body = std::make_shared<qint64>(0);
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body] {
            *body += reply->readAll().size();
            if (*body > Updater::MAX_BODY_BYTES)
                reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::finished, &context, [reply, ended] {
            if (reply->error() != QNetworkReply::NoError)
                std::printf("%s\n", qPrintable(reply->errorString()));
            ended();
        });
    }
    return app.exec();
}

struct Case {
    const char* name;
    HttpScriptServer::Script script;
    bool tls = false;
    bool slow = false;
};

struct Row {
    QString name, way, line;
    qint64 idle = -1, hwm = -1, end_ms = -1, after = -1, cpu = -1, cpu_after = -1;
};

QList<Case> cases() {
    using Script = HttpScriptServer::Script;
    const QByteArray status = "HTTP/1.1 200 OK\r\n";
    const QByteArray endless(64 * 1024, 'a');
    QByteArray lines;
    while (lines.size() < 64 * 1024)
        lines += "X-Filler: " + QByteArray(80, 'a') + "\r\n";
    const QByteArray answer =
        HttpScriptServer::response(200, "OK", R"({"success": true, "latest_version": "1.2.1"})");
    return {
        {"ordinary answer (http)", HttpScriptServer::answer(answer)},
        {"ordinary answer (https)", HttpScriptServer::answer(answer), true},
        {"header line without end (http)",
         Script{{{0, status + "X-Endless: "}, {0, endless}}, false, true}},
        {"header line without end (https)",
         Script{{{0, status + "X-Endless: "}, {0, endless}}, false, true}, true},
        {"header lines without end (http)", Script{{{0, status}, {0, lines}}, false, true}},
        {"body without end, no length (http)",
         Script{{{0, status + "Connection: close\r\n\r\n"}, {0, endless}}, false, true}},
        {"a header byte every 3 s (http)",
         Script{{{0, status + "X-Slow: "}, {3000, "a"}}, false, true}, false, true},
        {"a body byte every 3 s (http)",
         Script{{{0, status + "Content-Length: 100000\r\n\r\n"}, {3000, "x"}}, false, true}, false,
         true},
    };
}

void serve_tls(HttpScriptServer& server) {
    QFile key(data_path("localhost.key"));
    key.open(QIODevice::ReadOnly);
    server.use_tls(QSslCertificate::fromPath(data_path("localhost.crt")).value(0),
                   QSslKey(key.readAll(), QSsl::Rsa));
}

// Runs `group` side by side, each case with its own server and child.
QList<Row> run(const QList<Case>& group, const QString& way) {
    std::vector<std::unique_ptr<HttpScriptServer>> servers;
    QList<QProcess*> children;
    for (const Case& c : group) {
        servers.push_back(std::make_unique<HttpScriptServer>());
        if (c.tls)
            serve_tls(*servers.back());
        servers.back()->route(API_TARGET, c.script);
        auto* child = new QProcess;
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--child"), way, servers.back()->base_url()});
        children << child;
    }
    QList<Row> rows;
    for (qsizetype i = 0; i < group.size(); ++i) {
        QProcess* child = children[i];
        if (child->state() != QProcess::NotRunning) {
            QEventLoop loop;
            QObject::connect(child, &QProcess::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(Updater::DEADLINE_MS + AFTER_MS + 30000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        Row row{QString::fromLatin1(group[i].name), way};
        row.line = QString::fromUtf8(child->readAllStandardOutput()).trimmed();
        row.line.remove(QString::fromUtf8(Updater::FAILURE_PREFIX));
        row.line.replace(servers[i]->base_url() + QLatin1String(Updater::API_PATH),
                         QStringLiteral("<server>"));
        for (const QByteArray& line : child->readAllStandardError().split('\n')) {
            const QList<QByteArray> f = line.split(' ');
            if (f.value(0) == "RESULT" && f.size() == 7) {
                row.idle = f[1].toLongLong();
                row.hwm = f[2].toLongLong();
                row.end_ms = f[3].toLongLong();
                row.after = f[4].toLongLong();
                row.cpu = f[5].toLongLong();
                row.cpu_after = f[6].toLongLong();
            }
        }
        if (child->state() != QProcess::NotRunning) {
            child->kill();
            child->waitForFinished();
            row.line = QStringLiteral("(still running: killed)");
        }
        delete child;
        rows << row;
    }
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && qstrcmp(argv[1], "--child") == 0)
        return child_main(argc, argv);
    QCoreApplication app(argc, argv);
    QStringList ways{QStringLiteral("updater")};
    QString only;
    for (const QString& arg : app.arguments().mid(1)) {
        if (arg == QLatin1String("--qnam"))
            ways << QStringLiteral("qnam");
        else
            only = arg;
    }
    QList<Case> slow, fast;
    for (const Case& c : cases())
        if (QString::fromLatin1(c.name).contains(only))
            (c.slow ? slow : fast) << c;

    // "3 s later": the resident size 3 s after the check ended, and the CPU time spent then.
    std::printf("%-36s %-7s %6s %8s %8s %8s %6s %10s %10s  %s\n", "case", "way", "end s", "idle MB",
                "peak MB", "+peak MB", "CPU s", "later MB", "later CPU", "line");
    for (const QString& way : ways) {
        QList<Row> rows = run(slow, way);
        for (const Case& c : fast)
            rows << run({c}, way);
        for (const Row& r : rows)
            std::printf("%-36s %-7s %6.2f %8.1f %8.1f %8.1f %6.1f %10.1f %10.1f  %s\n",
                        qPrintable(r.name), qPrintable(r.way), r.end_ms / 1000.0, r.idle / 1024.0,
                        r.hwm / 1024.0, (r.hwm - r.idle) / 1024.0, r.cpu / 1000.0, r.after / 1024.0,
                        r.cpu_after / 1000.0, qPrintable(r.line));
        std::fflush(stdout);
    }
    return 0;
}
