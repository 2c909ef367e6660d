#include "config/file_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <filesystem>
#include <system_error>

#if defined(Q_OS_WIN)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace file_io {

namespace {

// Links followed before a chain counts as a loop (the usual system limit).
constexpr int MAX_LINK_HOPS = 40;
constexpr int TEMPORARY_NAME_TRIES = 64;
constexpr int TEMPORARY_RANDOM_CHARACTERS = 6;
constexpr qint64 READ_CHUNK = 64 * 1024;  // past the size the file had when opened

QString describe(const std::error_code& error) { return QString::fromLocal8Bit(error.message()); }

QString temporary_name(const QString& target) {
    static constexpr char ALPHABET[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix;
    for (int i = 0; i < TEMPORARY_RANDOM_CHARACTERS; ++i)
        suffix += QLatin1Char(ALPHABET[QRandomGenerator::global()->bounded(62)]);
    return target + QStringLiteral(".orvalume-") + suffix + QStringLiteral(".tmp");
}

// Flushes what the system holds of the file to the disk; failures are not fatal (some file
// systems do not support it) and the rename still gives the old-or-new guarantee.
void sync_to_disk(QFile& file) {
    const int fd = file.handle();
    if (fd < 0)
        return;
#if defined(Q_OS_WIN)
    _commit(fd);
#else
    ::fsync(fd);
#endif
}

}  // namespace

ReadResult read(const QString& path, qint64 max_bytes) {
    ReadResult result;
    const std::filesystem::path native = QFileInfo(path).filesystemAbsoluteFilePath();
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(native, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        result.status = ReadStatus::Missing;
        return result;
    }
    if (error) {  // a loop of links, a folder that may not be searched, ...
        result.status = ReadStatus::Unreadable;
        result.reason = describe(error);
        return result;
    }
    if (status.type() != std::filesystem::file_type::regular) {
        result.status = ReadStatus::Unreadable;
        result.reason = status.type() == std::filesystem::file_type::directory
                            ? QStringLiteral("it is a folder")
                            : QStringLiteral("it is not a regular file");
        return result;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.status = ReadStatus::Unreadable;
        result.reason = file.errorString();
        return result;
    }
    // The size of what was opened (the name may have been replaced since the status above).
    if (file.size() > max_bytes) {
        result.status = ReadStatus::TooLarge;
        return result;
    }
    // Read to the end, never past the limit (the file may grow meanwhile).
    QByteArray bytes;
    for (qint64 want = file.size() + 1;; want = READ_CHUNK) {
        const QByteArray chunk = file.read(std::min<qint64>(max_bytes + 1 - bytes.size(), want));
        if (file.error() != QFileDevice::NoError) {
            result.status = ReadStatus::Unreadable;
            result.reason = file.errorString();
            return result;
        }
        if (chunk.isEmpty())
            break;
        bytes += chunk;
        if (bytes.size() > max_bytes) {
            result.status = ReadStatus::TooLarge;
            return result;
        }
    }
    result.bytes = std::move(bytes);
    return result;
}

QString write_target(const QString& path, QString* reason) {
    QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    for (int hop = 0; hop <= MAX_LINK_HOPS; ++hop) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            return current;
        current = QDir::cleanPath(info.symLinkTarget());
    }
    if (reason)
        *reason = QStringLiteral("too many levels of symbolic links");
    return {};
}

QString write_atomically(const QString& path, const QByteArray& bytes) {
    QString reason;
    const QString target = write_target(path, &reason);
    if (target.isEmpty())
        return reason;
    const QFileInfo target_info(target);
    if (target_info.exists() && target_info.isFile() && !target_info.isWritable())
        return QStringLiteral("Existing file %1 is not writable")
            .arg(QDir::toNativeSeparators(target));

    QFile temporary;
    for (int attempt = 0;; ++attempt) {
        temporary.setFileName(temporary_name(target));
        if (temporary.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            break;
        if (attempt + 1 >= TEMPORARY_NAME_TRIES || !QFileInfo::exists(temporary.fileName()))
            return temporary.errorString();
    }
    const auto abandon = [&temporary](const QString& why) {
        temporary.close();
        temporary.remove();
        return why;
    };
    if (target_info.exists())
        temporary.setPermissions(QFile::permissions(target));
    if (temporary.write(bytes) != bytes.size() || !temporary.flush())
        return abandon(temporary.errorString());
    sync_to_disk(temporary);
    temporary.close();
    if (temporary.error() != QFileDevice::NoError)
        return abandon(temporary.errorString());

    std::error_code error;
    std::filesystem::rename(QFileInfo(temporary.fileName()).filesystemAbsoluteFilePath(),
                            target_info.filesystemAbsoluteFilePath(), error);
    if (error)
        return abandon(describe(error));
    return {};
}

int remove_stale_temporaries(const QString& path) {
    const QString target = write_target(path);
    if (target.isEmpty())
        return 0;
    const QFileInfo target_info(target);
    const QRegularExpression pattern(QStringLiteral("^%1\\.orvalume-[A-Za-z0-9]{%2}\\.tmp$")
                                         .arg(QRegularExpression::escape(target_info.fileName()))
                                         .arg(TEMPORARY_RANDOM_CHARACTERS));
    int removed = 0;
    const QDir folder = target_info.absoluteDir();
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (entry.isSymLink() || !pattern.match(entry.fileName()).hasMatch())
            continue;
        if (QFile::remove(entry.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

}  // namespace file_io
