#pragma once
// The XDG autostart entry: $XDG_CONFIG_HOME/autostart/OrvaLume.desktop (default
// ~/.config/autostart), a desktop entry of type Application.
#include <QString>
#include <QStringList>

#include "startup/startup_backend.h"

namespace startup_xdg {

// One Exec argument as the Desktop Entry rules require: quoted when it holds a reserved
// character (with a backslash before " ` $ and \ inside the quotes), "%" doubled.
QString quote_exec_argument(const QString& arg);
// The Exec value for running `program` with `arguments`, escaped again as a string value: the
// quoted path and arguments, or, for a path holding a "%", /bin/sh -c 'exec "$0" "$@"' before
// them (launchers that look the executable up before expanding "%%" would not find it
// otherwise).
QString exec_value(const QString& program, const QStringList& arguments = {});
// A string value as written in a desktop entry (\\, \n, \t, \r and a leading space escaped).
QString escape_string_value(const QString& value);

// The whole desktop entry text (UTF-8, LF line ends).
QByteArray entry_text(const QString& target, const QString& working_dir,
                      const QStringList& arguments = {});

class XdgStartupBackend : public StartupBackend {
public:
    QString resolve_folder() override;
    QString entry_file_name() const override;
    void write_entry(const QString& path, const QString& target, const QString& working_dir,
                     const QStringList& arguments) override;
    bool is_older_entry(const QString& path, const QString& target) override;
    void remove_entry(const QString& path) override;
};

}  // namespace startup_xdg
