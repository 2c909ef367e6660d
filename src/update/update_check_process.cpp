#include "update/update_check_process.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <cstring>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "base/console.h"
#include "base/version.h"

namespace update_check_process {

namespace {

using nlohmann::json;

void _print_failure(const std::string& reason) {
    console::print_line(std::string(Updater::FAILURE_PREFIX) + reason);
}

// The state of one helper as the program reads it.
struct Reading {
    QByteArray pending;  // the start of a line still to come
    qint64 received = 0;
    bool announced = false;
    bool failed = false;  // a failure line has been passed on
    bool done = false;
};

// One complete line of the helper's output.
void _take_line(QByteArray line, Reading& reading, const Updater::Callback& callback) {
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith(Updater::FAILURE_PREFIX)) {
        reading.failed = true;
        console::print_line(line.toStdString());
        return;
    }
    if (!line.startsWith(RESULT_PREFIX) || reading.announced)
        return;
    const json answer = json::parse(line.constData() + std::strlen(RESULT_PREFIX),
                                    line.constData() + line.size(), nullptr, false);
    const auto text = [&answer](const char* key) {
        const auto found = answer.find(key);
        return found != answer.end() && found->is_string()
                   ? QString::fromStdString(found->get<std::string>())
                   : QString();
    };
    if (!answer.is_object() || text("latest").isEmpty())
        return;
    reading.announced = true;
    if (callback)
        callback(text("latest"), text("url"), text("notes"));
}

}  // namespace

bool is_helper_command(int argc, char* argv[]) {
    return argc == 2 && std::strcmp(argv[1], CHECK_OPTION) == 0;
}

int run_helper(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const Updater updater(QString::fromLatin1(version::CURRENT_VERSION));
    updater.check_for_updates(
        &app,
        [](const QString& latest, const QString& url, const QString& notes) {
            const json answer = {{"latest", latest.toStdString()},
                                 {"url", url.toStdString()},
                                 {"notes", notes.toStdString()}};
            console::print_line(std::string(RESULT_PREFIX) +
                                answer.dump(-1, ' ', false, json::error_handler_t::replace));
        },
        // The check may end before the event loop runs: the end is queued.
        [&app] { QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection); });
    const int code = QCoreApplication::exec();
    console::flush();
    return code;
}

void start(QObject* context, Updater::Callback callback, std::function<void()> on_finished,
           const QString& program) {
    auto* helper = new QProcess(context);
    auto reading = std::make_shared<Reading>();

    // The end of the check, once: the failure line unless one was printed, the helper ended and
    // given back, then `on_finished`.
    const auto finish = [helper, reading,
                         on_finished = std::move(on_finished)](const std::string& failure) {
        if (reading->done)
            return;
        reading->done = true;
        if (!failure.empty() && !reading->failed)
            _print_failure(failure);
        helper->disconnect();
        if (helper->state() != QProcess::NotRunning)
            helper->kill();
        helper->deleteLater();
        if (!on_finished)
            return;
        try {
            on_finished();
        } catch (const std::exception& error) {
            _print_failure(error.what());
        } catch (...) {
            _print_failure("erreur inattendue");
        }
    };
    // The helper's output as it comes, line by line.
    const auto consume = [reading, callback = std::move(callback),
                          finish](const QByteArray& chunk) {
        reading->received += chunk.size();
        if (reading->received > MAX_OUTPUT_BYTES) {
            finish("la vérification a écrit une réponse trop longue");
            return false;
        }
        reading->pending += chunk;
        qsizetype end = 0;
        while ((end = reading->pending.indexOf('\n')) >= 0) {
            const QByteArray line = reading->pending.left(end);
            reading->pending.remove(0, end + 1);
            try {
                _take_line(line, *reading, callback);
            } catch (const std::exception& error) {
                finish(error.what());
                return false;
            } catch (...) {
                finish("erreur inattendue");
                return false;
            }
        }
        return true;
    };

    // An owner destroyed abandons the check: the helper is ended with it (QProcess's destructor)
    // and nothing is called.
    QObject::connect(context, &QObject::destroyed, helper, [helper, reading] {
        reading->done = true;
        helper->disconnect();
    });

    helper->setProgram(program.isEmpty() ? QCoreApplication::applicationFilePath() : program);
    helper->setArguments({QString::fromLatin1(CHECK_OPTION)});
    helper->setStandardInputFile(QProcess::nullDevice());
    helper->setStandardErrorFile(QProcess::nullDevice());

    QObject::connect(helper, &QProcess::readyReadStandardOutput, helper,
                     [helper, consume] { consume(helper->readAllStandardOutput()); });
    QObject::connect(
        helper, &QProcess::finished, helper,
        [helper, reading, consume, finish](int exit_code, QProcess::ExitStatus status) {
            // The last line may lack its line break.
            if (!consume(helper->readAllStandardOutput() + '\n'))
                return;
            if (status == QProcess::CrashExit || exit_code != 0)
                finish("la vérification s'est arrêtée avant sa fin");
            else
                finish({});
        });
    QObject::connect(helper, &QProcess::errorOccurred, helper,
                     [helper, finish](QProcess::ProcessError error) {
                         if (error == QProcess::FailedToStart)
                             finish("la vérification n'a pas pu démarrer (" +
                                    helper->errorString().toStdString() + ")");
                     });
    QTimer::singleShot(DEADLINE_MS, helper, [finish] { finish("délai dépassé"); });
    helper->start(QIODevice::ReadOnly);
}

}  // namespace update_check_process
