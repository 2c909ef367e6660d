#pragma once
// Shared pieces of the fuzz targets: a private resource root for the process (never a real
// user's files), quiet console lines, and a failed check that stops the run.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fuzz {

// A failed check is a finding: say what and abort, so that libFuzzer keeps the input.
[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

inline void check(bool condition, const char* what) {
    if (!condition)
        fail(what);
}

// The program's console lines go to standard output; thousands of runs would drown the
// fuzzer's own report (on standard error).
inline void silence_stdout() {
    std::fflush(stdout);
#if !defined(_WIN32)
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
        ::dup2(null, 1);
        ::close(null);
    }
#endif
}

// One resource root for the whole process: src/config, src/languages and the user file. In
// memory where the system offers it: every settings write is flushed to disk, which on a
// real disk would cost more than the rest of a run.
inline QString temporary_base() {
    const QString shm = QStringLiteral("/dev/shm");
    if (QFileInfo(shm).isDir() && QFileInfo(shm).isWritable())
        return shm + QStringLiteral("/orvalume-fuzz-XXXXXX");
    return QDir::tempPath() + QStringLiteral("/orvalume-fuzz-XXXXXX");
}

class Root {
public:
    Root() : dir_(temporary_base()) {
        QDir().mkpath(path() + QStringLiteral("/src/config"));
        QDir().mkpath(languages_dir());
        qputenv("ORVALUME_RESOURCE_ROOT", path().toUtf8());
        qputenv("APPDATA", (dir_.path() + QStringLiteral("/appdata")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir_.path() + QStringLiteral("/appdata")).toUtf8());
    }
    QString path() const { return dir_.path() + QStringLiteral("/root"); }
    QString languages_dir() const { return path() + QStringLiteral("/src/languages"); }
    QString user_config_path() const { return path() + QStringLiteral("/config.json"); }

    void write(const QString& relative, const QByteArray& bytes) const {
        QFile file(path() + QLatin1Char('/') + relative);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes) != bytes.size())
            fail("cannot write " + relative.toStdString());
    }
    QByteArray read(const QString& relative) const {
        QFile file(path() + QLatin1Char('/') + relative);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Removes every entry of the root's top folder except src/.
    void clear_user_files() const {
        const QDir top(path());
        for (const QFileInfo& entry : top.entryInfoList(QDir::AllEntries | QDir::Hidden |
                                                        QDir::System | QDir::NoDotAndDotDot)) {
            if (entry.fileName() == QLatin1String("src"))
                continue;
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.absoluteFilePath()).removeRecursively();
            else
                QFile::remove(entry.absoluteFilePath());
        }
    }
    void clear_languages() const {
        QDir(languages_dir()).removeRecursively();
        QDir().mkpath(languages_dir());
    }

private:
    QTemporaryDir dir_;
};

// Reads the fuzzer's bytes one decision at a time; past the end every read gives 0.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    std::uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::size_t below(std::size_t n) { return n == 0 ? 0 : next() % n; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

}  // namespace fuzz
