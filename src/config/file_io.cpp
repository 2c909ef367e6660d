#include "config/file_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace file_io {

namespace {

// Links followed before a chain counts as a loop (the usual system limit).
constexpr int MAX_LINK_HOPS = 40;
constexpr qint64 READ_CHUNK = 64 * 1024;  // past the size the file had when opened

QString describe(const std::error_code& error) { return QString::fromLocal8Bit(error.message()); }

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
    // QSaveFile writes a temporary file in the target's folder (on Linux an unnamed one, named
    // only for the instant before the rename), gives it the target's permissions, flushes it
    // to the disk and renames it over the target on commit; anything short of a commit
    // removes it.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(bytes) != bytes.size())
        return file.errorString();
    if (!file.commit())
        return file.errorString();
    return {};
}

QString free_kept_name(const QString& path) {
    const QString first = path + QStringLiteral(".invalid");
    QString candidate = first;
    for (int n = 2; QFileInfo(candidate).exists() || QFileInfo(candidate).isSymLink(); ++n)
        candidate = first + QLatin1Char('.') + QString::number(n);
    return candidate;
}

QString keep_aside(const QString& path, const QString& kept) {
    const QFileInfo current(path);
    if (current.isSymLink()) {
        // The link stays and is written through; its target's content is what is kept.
        if (!QFile::copy(path, kept))
            return QStringLiteral("could not keep the invalid file as %1")
                .arg(QDir::toNativeSeparators(kept));
        return {};
    }
    QFile original(path);
    if (!original.rename(kept) && !QFile::copy(path, kept))
        return original.errorString();
    return {};
}

bool is_stale_temporary(const QString& target_name, const QString& name) {
    // Matched by hand: a regular expression would bring its engine's pages and compiled code
    // into every start, for a look at a few file names.
    if (!name.startsWith(target_name + QLatin1Char('.')))
        return false;
    const QStringView rest = QStringView(name).mid(target_name.size() + 1);
    const auto letter = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    };
    const auto all_of = [](QStringView text, auto test) {
        return std::all_of(text.begin(), text.end(), test);
    };
    // Earlier versions wrote through "<name>.orvalume-XXXXXX.tmp".
    const QLatin1String own_prefix("orvalume-"), own_suffix(".tmp");
    if (rest.size() == own_prefix.size() + 6 + own_suffix.size() && rest.startsWith(own_prefix) &&
        rest.endsWith(own_suffix))
        return all_of(rest.mid(own_prefix.size(), 6),
                      [&](QChar c) { return letter(c) || (c >= u'0' && c <= u'9'); });
    // QSaveFile's "<name>.XXXXXX" holds six random letters of either case. A name whose six
    // letters look like a word (all small, all capitals, or one capital and then small ones:
    // "config.json.backup") is taken for the user's own and left alone; so is about one in
    // twenty of QSaveFile's names, which then stays behind, a harmless file.
    if (rest.size() != 6 || !all_of(rest, letter))
        return false;
    const auto small = [](QChar c) { return c >= u'a' && c <= u'z'; };
    const auto capital = [](QChar c) { return c >= u'A' && c <= u'Z'; };
    const bool word = all_of(rest, small) || all_of(rest, capital) ||
                      (capital(rest.front()) && all_of(rest.mid(1), small));
    return !word;
}

int remove_stale_temporaries(const QString& path) {
    const QString target = write_target(path);
    if (target.isEmpty())
        return 0;
    const QFileInfo target_info(target);
    int removed = 0;
    const QDir folder = target_info.absoluteDir();
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (entry.isSymLink() || !is_stale_temporary(target_info.fileName(), entry.fileName()))
            continue;
        if (QFile::remove(entry.absoluteFilePath()))
            ++removed;
    }
    return removed;
}

}  // namespace file_io
