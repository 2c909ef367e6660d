#pragma once
// Reading and writing the program's own files safely.
//
// Reading never blocks on, or runs away with, something that is not a plain file (a folder, a
// pipe, a device such as /dev/zero behind a link) and never reads more than its caller's limit.
// Writing goes through a temporary file beside the target (QSaveFile), flushed to disk and then
// renamed over it, so that the target always holds either its old or its new content, whole. A
// symbolic link is written through: the file it leads to gets the new content, the link stays.
#include <QByteArray>
#include <QString>

namespace file_io {

enum class ReadStatus {
    Ok,
    Missing,     // nothing there (a link that leads nowhere included)
    Unreadable,  // something is there but cannot be read as a plain file
    TooLarge,    // a plain file larger than the caller's limit; not read
};

struct ReadResult {
    ReadStatus status = ReadStatus::Ok;
    QByteArray bytes;  // the whole content when Ok
    QString reason;    // why, when Unreadable (the system's description)
};

// Reads the whole file at `path` (links followed) when it is a plain file of at most `max_bytes`.
ReadResult read(const QString& path, qint64 max_bytes);

// The file that a write of `path` replaces: `path` itself, or the end of its chain of symbolic
// links (which need not exist yet). Empty, with `reason` set, when the chain loops.
QString write_target(const QString& path, QString* reason = nullptr);

// Replaces the content of `path` (or of the file its link leads to) with `bytes`, whole or not
// at all, through QSaveFile: its temporary file is "<target name>.XXXXXX" (six letters) in the
// target's folder, unnamed on Linux until the instant before the rename. An existing target
// keeps its permissions; a target that exists but is not writable is refused, and so is a
// chain of links that loops. Returns an empty text on success, else the reason.
QString write_atomically(const QString& path, const QByteArray& bytes);

// The name an invalid file `path` is kept under before it is replaced: the first free one of
// "<path>.invalid", "<path>.invalid.2", "<path>.invalid.3", ... (an earlier kept one stays).
QString free_kept_name(const QString& path);

// Keeps the file `path` under `kept`: renamed, or copied when it cannot be renamed; a file that
// is a symbolic link is copied (the link stays, and is written through afterwards). Returns an
// empty text on success, else the reason.
QString keep_aside(const QString& path, const QString& kept);

// Whether `name` is that of a temporary file a write of the file named `target_name` leaves
// when the process dies in the middle of it: QSaveFile's "<target name>.XXXXXX" (six letters),
// but for letters that read as a word ("config.json.backup" is the user's), and the
// "<target name>.orvalume-XXXXXX.tmp" of earlier versions.
bool is_stale_temporary(const QString& target_name, const QString& name);

// Removes the stale temporary files beside the target of `path` (links are left alone).
// Returns how many were removed.
int remove_stale_temporaries(const QString& path);

}  // namespace file_io
