#include "utils/startup_xdg.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace startup_xdg {
namespace {

// Characters that oblige an Exec argument to be quoted.
bool is_reserved(QChar c) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#`()");
    return reserved.contains(c);
}

std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }

[[noreturn]] void fail(const QString& reason, const QString& path) {
    throw std::runtime_error(utf8(reason + QStringLiteral(" (") + QDir::toNativeSeparators(path) +
                                  QLatin1Char(')')));
}

std::filesystem::path fs_path(const QString& p) {
    return std::filesystem::path(p.toStdU16String());
}

bool something_at(const QString& path) {
    std::error_code ec;
    const auto st = std::filesystem::symlink_status(fs_path(path), ec);
    return !ec && st.type() != std::filesystem::file_type::not_found;
}

QString unescape_string_value(const QString& v) {
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        const QChar c = v.at(i);
        if (c != QLatin1Char('\\') || i + 1 == v.size()) {
            out += c;
            continue;
        }
        const QChar n = v.at(++i);
        switch (n.unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        default: out += QLatin1Char('\\'); out += n; break;
        }
    }
    return out;
}

// Splits an (already string-unescaped) Exec value into arguments: quoted arguments lose their
// quotes and the backslash before " ` $ \; "%%" becomes "%".
QStringList split_exec(const QString& exec) {
    QStringList args;
    QString cur;
    bool in_arg = false, quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                cur += exec.at(++i);
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                cur += c;
            }
            continue;
        }
        if (c == QLatin1Char(' ')) {
            if (in_arg) args << cur;
            cur.clear();
            in_arg = false;
        } else if (c == QLatin1Char('"')) {
            quoted = in_arg = true;
        } else {
            cur += c;
            in_arg = true;
        }
    }
    if (in_arg) args << cur;
    for (QString& a : args) a.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return args;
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
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case ' ':
            out += i == 0 ? QStringLiteral("\\s") : QStringLiteral(" ");
            break;
        default: out += c; break;
        }
    }
    return out;
}

QString exec_value(const QString& program) {
    if (!program.contains(QLatin1Char('%')))
        return escape_string_value(quote_exec_argument(program));
    // A literal "%" must be written "%%", and launchers turn it back into "%" when they start
    // the program; but GLib (GNOME's autostart) and systemd's autostart generator look for the
    // executable under its unexpanded name first, find no ".../100%%/..." and drop the entry.
    // The path therefore goes as an argument of /bin/sh, which starts it as given.
    const QStringList args{QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                           QStringLiteral("exec \"$0\""), program};
    QStringList quoted;
    for (const QString& arg : args)
        quoted << quote_exec_argument(arg);
    return escape_string_value(quoted.join(QLatin1Char(' ')));
}

QByteArray entry_text(const QString& target, const QString& working_dir) {
    QString text = QStringLiteral("[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=OrvaLume\n");
    text += QStringLiteral("Exec=") + exec_value(target) + QLatin1Char('\n');
    text += QStringLiteral("Path=") + escape_string_value(working_dir) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    return text.toUtf8();
}

Entry read_entry(const QByteArray& bytes) {
    Entry e;
    bool in_group = false;
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('['))) {
            in_group = line == QStringLiteral("[Desktop Entry]");
            e.has_group = e.has_group || in_group;
            continue;
        }
        if (!in_group) continue;
        const qsizetype eq = raw.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        const QString key = raw.left(eq).trimmed();
        QString value = raw.mid(eq + 1);
        while (value.startsWith(QLatin1Char(' '))) value.remove(0, 1);
        value = unescape_string_value(value);
        if (key == QStringLiteral("Type")) e.type = value;
        else if (key == QStringLiteral("Name")) e.name = value;
        else if (key == QStringLiteral("Path")) e.path = value;
        else if (key == QStringLiteral("Exec")) {
            e.exec = value;
            e.exec_args = split_exec(value);
        }
    }
    return e;
}

QString XdgStartupBackend::resolve_folder() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base)) {
        const QString home = qEnvironmentVariable("HOME");
        if (home.isEmpty())
            throw std::runtime_error("dossier de configuration introuvable : ni XDG_CONFIG_HOME "
                                     "ni HOME ne sont définis");
        base = home + QStringLiteral("/.config");
    }
    return QDir::cleanPath(base + QStringLiteral("/autostart"));
}

QString XdgStartupBackend::entry_file_name() const { return QStringLiteral("OrvaLume.desktop"); }

void XdgStartupBackend::write_entry(const QString& path, const QString& target,
                                    const QString& working_dir) {
    const QString folder = QFileInfo(path).absolutePath();
    std::error_code ec;
    std::filesystem::create_directories(fs_path(folder), ec);
    if (ec) fail(QString::fromStdString(ec.message()), folder);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) fail(file.errorString(), path);
    const QByteArray text = entry_text(target, working_dir);
    if (file.write(text) != text.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        fail(reason, path);
    }
    if (!file.commit()) fail(file.errorString(), path);
}

void XdgStartupBackend::remove_entry(const QString& path) {
    if (!something_at(path)) return;
    std::error_code ec;
    std::filesystem::remove(fs_path(path), ec);
    if (ec) fail(QString::fromStdString(ec.message()), path);
    if (something_at(path)) fail(QStringLiteral("le fichier est toujours présent"), path);
}

}  // namespace startup_xdg
