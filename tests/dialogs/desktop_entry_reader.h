#pragma once
// Reading an XDG desktop entry back, to check what the autostart writer wrote: the value
// strings of the [Desktop Entry] group, unescaped, and the Exec value split into its arguments.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace desktop_entry {

struct Entry {
    QString type, name, exec, path;
    QStringList exec_args;
    bool has_group = false;
};

Entry read_entry(const QByteArray& text);

}  // namespace desktop_entry
