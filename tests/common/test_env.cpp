#include "test_env.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtGlobal>

namespace {

void copy_tree(const QString& from, const QString& to) {
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString src = it.next();
        const QString rel = QDir(from).relativeFilePath(src);
        const QString dst = to + QLatin1Char('/') + rel;
        QDir().mkpath(QFileInfo(dst).absolutePath());
        QFile::copy(src, dst);
    }
}

}  // namespace

QStringList thread_names() {
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    return names;
}

QString run_keeping_events(const QString& program, const QStringList& arguments, int timeout_ms) {
    const QString command = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' '));
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted())
        return command + QStringLiteral(" did not start");
    QElapsedTimer clock;
    clock.start();
    // waitForFinished() returns false once the process has already finished (the events
    // processed here may have noticed its end first), so the loop tests the state.
    while (process.state() != QProcess::NotRunning) {
        process.waitForFinished(10);
        QCoreApplication::processEvents();
        if (clock.elapsed() > timeout_ms) {
            process.kill();
            process.waitForFinished(1000);
            return command + QStringLiteral(" did not finish");
        }
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return command + QStringLiteral(" failed with exit code %1").arg(process.exitCode());
    return {};
}

TestEnv::TestEnv() : TestEnv(Options{}) {}

TestEnv::TestEnv(const Options& options) {
    saved_root_ = qgetenv("ORVALUME_RESOURCE_ROOT");
    saved_appdata_ = qgetenv("APPDATA");
    saved_xdg_ = qgetenv("XDG_CONFIG_HOME");
    saved_home_ = qgetenv("HOME");
    saved_runtime_ = qgetenv("XDG_RUNTIME_DIR");

    const QString src = source_dir() + QStringLiteral("/src");
    QDir().mkpath(root() + QStringLiteral("/src/config"));
    QDir().mkpath(languages_dir());
    QDir().mkpath(assets_dir());
    if (options.copy_default_config)
        QFile::copy(src + QStringLiteral("/config/default_config.json"), default_config_path());
    if (options.copy_languages)
        copy_tree(src + QStringLiteral("/languages"), languages_dir());
    if (options.copy_assets)
        copy_tree(src + QStringLiteral("/assets"), assets_dir());
    QDir().mkpath(appdata());
    QDir().mkpath(dir_.path() + QStringLiteral("/home"));
    const QString runtime = dir_.path() + QStringLiteral("/runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    qputenv("ORVALUME_RESOURCE_ROOT", root().toUtf8());
    qputenv("APPDATA", appdata().toUtf8());
    qputenv("XDG_CONFIG_HOME", appdata().toUtf8());
    qputenv("HOME", (dir_.path() + QStringLiteral("/home")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
}

TestEnv::~TestEnv() {
    auto restore = [](const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("ORVALUME_RESOURCE_ROOT", saved_root_);
    restore("APPDATA", saved_appdata_);
    restore("XDG_CONFIG_HOME", saved_xdg_);
    restore("HOME", saved_home_);
    restore("XDG_RUNTIME_DIR", saved_runtime_);
}

QString TestEnv::root() const { return dir_.path() + QStringLiteral("/root"); }
QString TestEnv::user_config_path() const { return root() + QStringLiteral("/config.json"); }
QString TestEnv::appdata() const { return dir_.path() + QStringLiteral("/appdata"); }
QString TestEnv::languages_dir() const { return root() + QStringLiteral("/src/languages"); }
QString TestEnv::assets_dir() const { return root() + QStringLiteral("/src/assets"); }
QString TestEnv::default_config_path() const {
    return root() + QStringLiteral("/src/config/default_config.json");
}

void TestEnv::write_file(const QString& relative, const QByteArray& bytes) const {
    const QString path = root() + QLatin1Char('/') + relative;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

QByteArray TestEnv::read_file(const QString& relative) const {
    QFile f(root() + QLatin1Char('/') + relative);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

bool TestEnv::exists(const QString& relative) const {
    return QFileInfo::exists(root() + QLatin1Char('/') + relative);
}

QString TestEnv::source_dir() {
    const QByteArray env = qgetenv("ORVALUME_TEST_SOURCE_DIR");
    if (!env.isEmpty())
        return QString::fromUtf8(env);
    return QStringLiteral(ORVALUME_SOURCE_DIR);
}
