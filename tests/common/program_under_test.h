#pragma once
// The program run as a process of a Qt test on an X server, and a text field of the test's own
// with the keyboard focus to type into with xdotool: what the end-to-end tests of the built
// program and of the installed one share. Header only (the installed program's check is a
// project of its own that needs nothing but Qt).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QtTest>

#include <functional>
#include <memory>

namespace program_under_test {

// Runs `program` with `arguments` while this process's events keep being handled (its own
// windows must answer meanwhile). Empty when it ended with 0 within the time, else what went
// wrong.
inline QString run_tool(const QString& program, const QStringList& arguments,
                        int timeout_ms = 15000) {
    QProcess tool;
    tool.start(program, arguments);
    if (!tool.waitForStarted())
        return program + QStringLiteral(" did not start");
    QElapsedTimer clock;
    clock.start();
    while (tool.state() != QProcess::NotRunning) {
        tool.waitForFinished(10);
        QCoreApplication::processEvents();
        if (clock.elapsed() > timeout_ms) {
            tool.kill();
            tool.waitForFinished(1000);
            return program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) +
                   QStringLiteral(" did not finish");
        }
    }
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0)
        return program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) +
               QStringLiteral(" failed with exit code %1").arg(tool.exitCode());
    return {};
}

class Program {
public:
    void start(const QString& program, const QProcessEnvironment& environment,
               const QString& working_dir = {}) {
        process_ = std::make_unique<QProcess>();
        process_->setProcessEnvironment(environment);
        process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (!working_dir.isEmpty())
            process_->setWorkingDirectory(working_dir);
        QObject::connect(process_.get(), &QProcess::readyReadStandardOutput, process_.get(),
                         [this] { out_ += QString::fromUtf8(process_->readAllStandardOutput()); });
        process_->start(program, {});
    }
    bool started() { return process_ && process_->waitForStarted(); }
    bool running() const { return process_ && process_->state() == QProcess::Running; }
    // Waits until the program has printed `line` at least `count` times.
    bool wait_for_line(const QString& line, int count = 1, int timeout_ms = 15000) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeout_ms) {
            if (out_.split(QLatin1Char('\n')).count(line) >= count)
                return true;
            QTest::qWait(20);
        }
        return false;
    }
    const QString& output() const { return out_; }
    // Ends it (SIGTERM, then SIGKILL).
    void stop() {
        if (!process_)
            return;
        process_->terminate();
        if (!process_->waitForFinished(5000))
            process_->kill();
        process_->waitForFinished(5000);
    }

private:
    std::unique_ptr<QProcess> process_;
    QString out_;
};

// A text field of the test's own, focused the way a user's click would (through the X server).
inline std::unique_ptr<QLineEdit> focused_field(
    const std::function<void(const QStringList&)>& xdotool) {
    auto field = std::make_unique<QLineEdit>();
    field->setWindowTitle(QStringLiteral("field"));
    field->resize(600, 40);
    field->show();
    if (!QTest::qWaitForWindowExposed(field.get()))
        return field;
    xdotool({"windowfocus", "--sync", QString::number(field->winId())});
    QTest::qWaitFor([&] { return field->hasFocus(); }, 5000);
    return field;
}

// Types `keys` and a "." marker; the field's text once the marker arrived (and a moment more:
// anything typed late would land behind it).
inline QString type_and_read(QLineEdit& field, const QStringList& keys,
                             const std::function<void(const QStringList&)>& xdotool) {
    field.clear();
    xdotool(QStringList{"key", "--delay", "40"} + keys + QStringList{"period"});
    QTest::qWaitFor([&] { return field.text().endsWith(QLatin1Char('.')); }, 5000);
    QTest::qWait(100);
    return field.text();
}

}  // namespace program_under_test
