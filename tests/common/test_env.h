#pragma once
// A private resource root and configuration folder for one test, so that no test ever touches
// a real user's files.
//
// The root gets src/config/default_config.json, src/languages and src/assets copied from the
// source tree (or what the test asks for), and the process environment points at it:
// ORVALUME_RESOURCE_ROOT = root, APPDATA = XDG_CONFIG_HOME = <tmp>/appdata, HOME = <tmp>/home,
// XDG_RUNTIME_DIR = <tmp>/runtime (the single-instance lock and socket).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Runs `program` with `arguments` while the caller's event loop keeps running (a Qt window of
// the test may have to answer meanwhile). Returns an empty text when it ended normally with
// exit code 0 within `timeout_ms`, else what went wrong (it is killed on time-out).
QString run_keeping_events(const QString& program, const QStringList& arguments,
                           int timeout_ms = 15000);

// The names of this process's threads, as the system shows them (Linux: /proc; empty
// elsewhere).
QStringList thread_names();

class TestEnv {
public:
    struct Options {
        bool copy_default_config = true;
        bool copy_languages = true;
        bool copy_assets = true;
    };
    TestEnv();
    explicit TestEnv(const Options& options);
    ~TestEnv();

    QString root() const;  // the resource root (dev mode: user file is root/config.json)
    QString user_config_path() const;     // root/config.json
    QString appdata() const;              // the APPDATA / XDG_CONFIG_HOME folder
    QString languages_dir() const;        // root/src/languages
    QString assets_dir() const;           // root/src/assets
    QString default_config_path() const;  // root/src/config/default_config.json

    // Writes `bytes` to `relative` under the root (parents created).
    void write_file(const QString& relative, const QByteArray& bytes) const;
    QByteArray read_file(const QString& relative) const;
    bool exists(const QString& relative) const;

    // The project's source directory (where the shipped data lies).
    static QString source_dir();

private:
    QTemporaryDir dir_;
    QByteArray saved_root_, saved_appdata_, saved_xdg_, saved_home_, saved_runtime_;
};
