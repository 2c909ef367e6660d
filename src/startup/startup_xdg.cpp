#include "startup/startup_xdg.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "config/file_io.h"

namespace startup_xdg {
namespace {

// Characters that oblige an Exec argument to be quoted.
bool is_reserved(QChar c) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#`()");
    return reserved.contains(c);
}

std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }

[[noreturn]] void fail(const QString& reason, const QString& path) {
    throw std::runtime_error(
        utf8(reason + QStringLiteral(" (") + QDir::toNativeSeparators(path) + QLatin1Char(')')));
}

std::filesystem::path fs_path(const QString& p) {
    return std::filesystem::path(p.toStdU16String());
}

bool something_at(const QString& path) {
    std::error_code ec;
    const auto st = std::filesystem::symlink_status(fs_path(path), ec);
    return !ec && st.type() != std::filesystem::file_type::not_found;
}

}  // namespace

QString quote_exec_argument(const QString& arg) {
    bool needs_quotes = arg.isEmpty();
    for (QChar c : arg)
        needs_quotes = needs_quotes || is_reserved(c);
    QString out;
    if (needs_quotes) {
        out += QLatin1Char('"');
        for (QChar c : arg) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
                c == QLatin1Char('\\'))
                out += QLatin1Char('\\');
            out += c;
        }
        out += QLatin1Char('"');
    } else {
        out = arg;
    }
    out.replace(QStringLiteral("%"), QStringLiteral("%%"));
    return out;
}

QString escape_string_value(const QString& value) {
    QString out;
    out.reserve(value.size() + 8);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        switch (c.unicode()) {
            case '\\':
                out += QStringLiteral("\\\\");
                break;
            case '\n':
                out += QStringLiteral("\\n");
                break;
            case '\t':
                out += QStringLiteral("\\t");
                break;
            case '\r':
                out += QStringLiteral("\\r");
                break;
            case ' ':
                out += i == 0 ? QStringLiteral("\\s") : QStringLiteral(" ");
                break;
            default:
                out += c;
                break;
        }
    }
    return out;
}

QString exec_value(const QString& program, const QStringList& arguments) {
    QStringList args{program};
    if (program.contains(QLatin1Char('%'))) {
        // A literal "%" must be written "%%", and launchers turn it back into "%" when they
        // start the program; but GLib (GNOME's autostart) and systemd's autostart generator look
        // for the executable under its unexpanded name first, find no ".../100%%/..." and drop
        // the entry. The path therefore goes as an argument of /bin/sh, which starts it as
        // given, with the arguments after it.
        args = QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                           arguments.isEmpty() ? QStringLiteral("exec \"$0\"")
                                               : QStringLiteral("exec \"$0\" \"$@\""),
                           program};
    }
    args << arguments;
    QStringList quoted;
    for (const QString& arg : args)
        quoted << quote_exec_argument(arg);
    return escape_string_value(quoted.join(QLatin1Char(' ')));
}

QByteArray entry_text(const QString& target, const QString& working_dir,
                      const QStringList& arguments) {
    QString text = QStringLiteral(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=OrvaLume\n");
    text += QStringLiteral("Exec=") + exec_value(target, arguments) + QLatin1Char('\n');
    text += QStringLiteral("Path=") + escape_string_value(working_dir) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    return text.toUtf8();
}

QString XdgStartupBackend::resolve_folder() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty())
            throw std::runtime_error(
                "dossier de configuration introuvable : ni XDG_CONFIG_HOME "
                "ni HOME ne sont définis");
        base = home + QStringLiteral("/.config");
    }
    return QDir::cleanPath(base + QStringLiteral("/autostart"));
}

QString XdgStartupBackend::entry_file_name() const { return QStringLiteral("OrvaLume.desktop"); }

void XdgStartupBackend::write_entry(const QString& path, const QString& target,
                                    const QString& working_dir, const QStringList& arguments) {
    const QString folder = QFileInfo(path).absolutePath();
    std::error_code ec;
    std::filesystem::create_directories(fs_path(folder), ec);
    if (ec)
        fail(QString::fromStdString(ec.message()), folder);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(file.errorString(), path);
    const QByteArray text = entry_text(target, working_dir, arguments);
    if (file.write(text) != text.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        fail(reason, path);
    }
    if (!file.commit())
        fail(file.errorString(), path);
}

bool XdgStartupBackend::is_older_entry(const QString& path, const QString& target) {
    // A desktop entry is a few hundred bytes; anything larger is not one of ours.
    const file_io::ReadResult file = file_io::read(path, 64 * 1024);
    if (file.status != file_io::ReadStatus::Ok)
        return false;
    // Ours when it names the program and starts `target` with nothing after it; the other
    // lines may differ between versions.
    const QByteArray exec = (QStringLiteral("Exec=") + exec_value(target)).toUtf8();
    bool named = false, started = false;
    for (const QByteArray& line : file.bytes.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        named = named || trimmed == "Name=OrvaLume";
        started = started || trimmed == exec;
    }
    return named && started;
}

void XdgStartupBackend::remove_entry(const QString& path) {
    if (!something_at(path))
        return;
    std::error_code ec;
    std::filesystem::remove(fs_path(path), ec);
    if (ec)
        fail(QString::fromStdString(ec.message()), path);
    if (something_at(path))
        fail(QStringLiteral("le fichier est toujours présent"), path);
}

}  // namespace startup_xdg
