#pragma once
// Captures what the process writes to standard output (the console lines) while alive.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#define ORVALUME_DUP _dup
#define ORVALUME_DUP2 _dup2
#define ORVALUME_CLOSE _close
#define ORVALUME_FILENO _fileno
#else
#include <unistd.h>
#define ORVALUME_DUP dup
#define ORVALUME_DUP2 dup2
#define ORVALUME_CLOSE close
#define ORVALUME_FILENO fileno
#endif

class StdoutCapture {
public:
    StdoutCapture() {
        file_.open();
        std::fflush(stdout);
        saved_ = ORVALUME_DUP(ORVALUME_FILENO(stdout));
        ORVALUME_DUP2(file_.handle(), ORVALUME_FILENO(stdout));
    }
    // Output that nobody asked for (a test failure met while capturing) is passed on.
    ~StdoutCapture() {
        stop();
        if (!consumed_) {
            const QByteArray text = captured();
            std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stdout);
            std::fflush(stdout);
        }
    }

    // Stops capturing (once) and returns the captured lines, without their line breaks.
    QStringList lines() {
        stop();
        consumed_ = true;
        const QString text = QString::fromUtf8(captured());
        QStringList out = text.split(QLatin1Char('\n'));
        if (!out.isEmpty() && out.last().isEmpty())
            out.removeLast();
        return out;
    }

    // What was written so far, capture going on (for a line that comes in its own time).
    QByteArray so_far() const {
        std::fflush(stdout);
        return captured();
    }

private:
    QByteArray captured() const {
        QFile f(file_.fileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void stop() {
        if (saved_ < 0)
            return;
        std::fflush(stdout);
        ORVALUME_DUP2(saved_, ORVALUME_FILENO(stdout));
        ORVALUME_CLOSE(saved_);
        saved_ = -1;
    }

    QTemporaryFile file_;
    int saved_ = -1;
    bool consumed_ = false;
};
