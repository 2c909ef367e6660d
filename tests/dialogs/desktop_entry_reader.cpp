#include "desktop_entry_reader.h"

namespace desktop_entry {
namespace {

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
            case 's':
                out += QLatin1Char(' ');
                break;
            case 'n':
                out += QLatin1Char('\n');
                break;
            case 't':
                out += QLatin1Char('\t');
                break;
            case 'r':
                out += QLatin1Char('\r');
                break;
            case '\\':
                out += QLatin1Char('\\');
                break;
            default:
                out += QLatin1Char('\\');
                out += n;
                break;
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
            if (in_arg)
                args << cur;
            cur.clear();
            in_arg = false;
        } else if (c == QLatin1Char('"')) {
            quoted = in_arg = true;
        } else {
            cur += c;
            in_arg = true;
        }
    }
    if (in_arg)
        args << cur;
    for (QString& a : args)
        a.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return args;
}

}  // namespace

Entry read_entry(const QByteArray& bytes) {
    Entry e;
    bool in_group = false;
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            in_group = line == QStringLiteral("[Desktop Entry]");
            e.has_group = e.has_group || in_group;
            continue;
        }
        if (!in_group)
            continue;
        const qsizetype eq = raw.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = raw.left(eq).trimmed();
        QString value = raw.mid(eq + 1);
        while (value.startsWith(QLatin1Char(' ')))
            value.remove(0, 1);
        value = unescape_string_value(value);
        if (key == QStringLiteral("Type"))
            e.type = value;
        else if (key == QStringLiteral("Name"))
            e.name = value;
        else if (key == QStringLiteral("Path"))
            e.path = value;
        else if (key == QStringLiteral("Exec")) {
            e.exec = value;
            e.exec_args = split_exec(value);
        }
    }
    return e;
}

}  // namespace desktop_entry
