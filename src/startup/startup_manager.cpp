#include "startup/startup_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <exception>
#include <string>

#include "app/command_line.h"
#include "base/console.h"
#include "config/paths.h"

#ifdef _WIN32
#include "startup/startup_win32.h"
#else
#include "startup/startup_xdg.h"
#endif

std::unique_ptr<StartupBackend> create_startup_backend() {
#ifdef _WIN32
    return std::make_unique<startup_win32::Win32StartupBackend>();
#else
    return std::make_unique<startup_xdg::XdgStartupBackend>();
#endif
}

namespace {

void print_error(const char* what) {
    console::print_line(std::string("[Erreur Startup] : ") + what);
}

}  // namespace

StartupManager::StartupManager() : StartupManager(create_startup_backend()) {}

StartupManager::StartupManager(std::unique_ptr<StartupBackend> backend)
    : backend_(std::move(backend)) {
    shortcut_path = QDir(backend_->resolve_folder()).filePath(backend_->entry_file_name());
}

StartupManager::~StartupManager() = default;

QString StartupManager::target_path() {
    if (paths::build_mode() == paths::Mode::Packaged)
        return QCoreApplication::applicationFilePath();
    const QStringList args = QCoreApplication::arguments();
    const QString program = args.isEmpty() ? QCoreApplication::applicationFilePath() : args.first();
    return QDir::cleanPath(QDir::current().absoluteFilePath(program));
}

QStringList StartupManager::target_arguments() {
    return {QString::fromLatin1(command_line::MINIMIZED_OPTION)};
}

void StartupManager::upgrade_entry() {
    try {
        const QString target = target_path();
        if (!backend_->is_older_entry(shortcut_path, target))
            return;
        backend_->write_entry(shortcut_path, target, QFileInfo(target).absolutePath(),
                              target_arguments());
        console::print_line("[Startup] Raccourci de démarrage mis à jour.");
    } catch (const std::exception& e) {
        print_error(e.what());
    } catch (...) {
        print_error("erreur inconnue");
    }
}

void StartupManager::set_startup(bool enable) {
    try {
        if (enable) {
            const QString target = target_path();
            backend_->write_entry(shortcut_path, target, QFileInfo(target).absolutePath(),
                                  target_arguments());
            console::print_line("[Startup] Raccourci de démarrage créé avec succès.");
        } else {
            backend_->remove_entry(shortcut_path);
            console::print_line("[Startup] Raccourci de démarrage supprimé.");
        }
    } catch (const std::exception& e) {
        print_error(e.what());
    } catch (...) {
        print_error("erreur inconnue");
    }
}
