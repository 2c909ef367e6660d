#pragma once
// The platform side of the start-with-system entry: where the entry lives and how it is
// written and removed. One backend per platform, chosen in create_startup_backend().
//
// Every operation throws std::runtime_error whose what() is the system's reason (UTF-8).
#include <QString>
#include <QStringList>
#include <memory>

class StartupBackend {
public:
    virtual ~StartupBackend() = default;

    // The per-user folder whose entries the desktop starts at log-on.
    virtual QString resolve_folder() = 0;
    // The entry's file name inside that folder ("OrvaLume.lnk", "OrvaLume.desktop").
    virtual QString entry_file_name() const = 0;
    // Writes (or overwrites) the entry `path` so that it starts `target` with `arguments` in
    // `working_dir`.
    virtual void write_entry(const QString& path, const QString& target, const QString& working_dir,
                             const QStringList& arguments) = 0;
    // Whether the entry `path` is one that an older version wrote for `target`: it starts
    // `target` with no argument. False when there is no entry, or it is another one.
    virtual bool is_older_entry(const QString& path, const QString& target) = 0;
    // Removes the entry `path` if something is there; throws when it is still there afterwards.
    virtual void remove_entry(const QString& path) = 0;
};

// Windows: a shell link in the Startup folder. Linux and other systems: an XDG autostart entry.
std::unique_ptr<StartupBackend> create_startup_backend();
