#include "config/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

namespace paths {

namespace {

QString env_path(const char* name) {
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? QString() : value;
}

// The folder that holds the running executable.
QString executable_dir() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
#if defined(Q_OS_LINUX)
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    const QString target = self.canonicalFilePath();
    if (!target.isEmpty())
        return QFileInfo(target).absolutePath();
#endif
    return QDir::currentPath();
}

}  // namespace

Mode build_mode() {
#if ORVALUME_PACKAGED_BUILD
    return Mode::Packaged;
#else
    return Mode::Development;
#endif
}

QString resource_root(Mode mode) {
    const QString override_root = env_path("ORVALUME_RESOURCE_ROOT");
    if (!override_root.isEmpty())
        return QDir::cleanPath(QDir(override_root).absolutePath());
    if (mode == Mode::Development)
        return QDir::cleanPath(QStringLiteral(ORVALUME_SOURCE_DIR));
#if defined(Q_OS_WIN)
    return QDir::cleanPath(executable_dir());
#else
    return QDir::cleanPath(executable_dir() + QStringLiteral("/../share/orvalume"));
#endif
}

QString packaged_user_config_dir() {
    QString base = env_path("APPDATA");
    if (base.isEmpty())
        base = env_path("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(QDir(base).absolutePath() + QStringLiteral("/OrvaLume"));
}

QString assets_dir() { return resource_root() + QStringLiteral("/src/assets"); }
QString languages_dir() { return resource_root() + QStringLiteral("/src/languages"); }
QString config_dir() { return resource_root() + QStringLiteral("/src/config"); }

QString asset_path(const QString& relative) {
    return QDir::toNativeSeparators(QDir::cleanPath(assets_dir() + QLatin1Char('/') + relative));
}

}  // namespace paths
