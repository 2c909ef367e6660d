#include "xvfb_server.h"

#include <QElapsedTimer>
#include <QProcessEnvironment>

XvfbServer::XvfbServer() {
    // -displayfd 1: the server writes the display number it found free on its standard output.
    server_.setProcessChannelMode(QProcess::SeparateChannels);
    server_.start(QStringLiteral("Xvfb"),
                  {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                   QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                   QStringLiteral("0"), QStringLiteral("1280x800x24")});
    if (!server_.waitForStarted(5000))
        return;
    QByteArray number;
    QElapsedTimer clock;
    clock.start();
    while (!number.contains('\n') && clock.elapsed() < 10000 &&
           server_.state() == QProcess::Running) {
        server_.waitForReadyRead(100);
        number += server_.readAllStandardOutput();
    }
    if (!number.contains('\n'))
        return;
    display_ = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    if (!run(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("us")})
             .isEmpty() ||
        !run(QStringLiteral("xset"), {QStringLiteral("r"), QStringLiteral("off")}).isEmpty())
        display_.clear();
}

XvfbServer::~XvfbServer() { kill(); }

void XvfbServer::kill() {
    if (server_.state() != QProcess::NotRunning) {
        server_.kill();
        server_.waitForFinished(5000);
    }
}

QString XvfbServer::run(const QString& program, const QStringList& arguments,
                        int timeout_ms) const {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_);
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    const QString command = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished(1000);
        return command + QStringLiteral(" did not finish");
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return command + QStringLiteral(" failed: ") +
               QString::fromLocal8Bit(process.readAllStandardError());
    return {};
}
