#pragma once
// Start with the system: writes or removes the per-user start-up entry that launches the
// program at log-on (a shell link in the Windows Startup folder; an XDG autostart entry on
// Linux). Reports on standard output only; the caller learns nothing of the outcome.
#include <QString>
#include <QStringList>
#include <memory>

#include "startup/startup_backend.h"

class StartupManager {
public:
    // Resolves the start-up folder with the platform's backend and sets `shortcut_path`.
    // Throws std::runtime_error (the system's reason) when the folder cannot be resolved.
    StartupManager();
    explicit StartupManager(std::unique_ptr<StartupBackend> backend);
    ~StartupManager();

    StartupManager(const StartupManager&) = delete;
    StartupManager& operator=(const StartupManager&) = delete;

    // The entry's full path, resolved once at construction.
    QString shortcut_path;

    // true: writes (or overwrites) the entry, then "[Startup] Raccourci de démarrage créé avec
    // succès."; false: removes it if present, then "[Startup] Raccourci de démarrage supprimé.".
    // A failure prints "[Erreur Startup] : {e}" instead and nothing else. Never throws.
    void set_startup(bool enable);

    // An entry that an older version wrote (the program with no argument) is written again as
    // set_startup(true) writes it, with "[Startup] Raccourci de démarrage mis à jour."; any
    // other entry, or none, is left alone. A failure prints "[Erreur Startup] : {e}". Never
    // throws.
    void upgrade_entry();

    // What the entry starts: the executable in packaged mode; in development mode the program
    // path (the first command-line argument) made absolute against the current directory.
    static QString target_path();
    // Its arguments: --minimized, so that the program starts in the tray.
    static QStringList target_arguments();

private:
    std::unique_ptr<StartupBackend> backend_;
};
