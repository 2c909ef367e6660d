#pragma once
// Captures what a piece of code writes to standard output (file descriptor 1), as lines.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <functional>
#include <unistd.h>

inline QStringList capture_stdout(const std::function<void()>& run) {
    std::fflush(stdout);
    const int saved = ::dup(1);
    std::FILE* tmp = std::tmpfile();
    ::dup2(::fileno(tmp), 1);
    run();
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    QByteArray bytes;
    std::rewind(tmp);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, tmp)) > 0;)
        bytes.append(buf, qsizetype(n));
    std::fclose(tmp);
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
