// Start-up of the real program on unusual and hostile settings and language files, shipped
// and personal (the languages folder beside config.json), and on 10,000 own shortcuts.
//
// For each case a private resource root is made (the shipped defaults, languages and assets,
// then the case's files), the program is started on it (offscreen windows, the update
// check pointed at a closed loopback port) and timed until the switch has started the engine
// ("[Info] Moteur activé..."), which comes after loading the settings, the language tables and
// the own shortcuts, and writing the settings once. The engine needs a keyboard hook: run it
// under an X server of its own (tests/platform/run_under_xvfb.sh), whose DISPLAY the program
// gets; without one no case starts the engine.
// Printed per case: the start-up time, the peak memory, the lines the program printed beyond
// its usual ones, and what lies in the settings folder afterwards.
//
// Usage: bench_config_startup [path to orvalume [text]]
//   (default: the orvalume of this build; with a text, only the cases whose name holds it)
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <functional>

#include <sys/stat.h>

#include "config/json_reader.h"

namespace {

struct Case {
    const char* name;
    std::function<void(const QString& root)> prepare;
};

void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

void copy_tree(const QString& from, const QString& to) {
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString src = it.next();
        const QString dst = to + QLatin1Char('/') + QDir(from).relativeFilePath(src);
        QDir().mkpath(QFileInfo(dst).absolutePath());
        QFile::copy(src, dst);
    }
}

QByteArray keys(qint64 approx_bytes) {
    QByteArray out = "{";
    for (qint64 i = 0; out.size() < approx_bytes; ++i)
        out += (i ? ",\"key" : "\"key") + QByteArray::number(i) + "\": " + QByteArray::number(i);
    return out + "}";
}

QByteArray keys_n(int n) {
    QByteArray out = "{";
    for (int i = 0; i < n; ++i)
        out += (i ? ",\"key" : "\"key") + QByteArray::number(i) + "\": " + QByteArray::number(i);
    return out + "}";
}

// `n` shortcuts of four characters, `prefix` and three letters, each to a text of its own.
QByteArray shortcuts_n(int n, char prefix) {
    QByteArray out = "{";
    for (int i = 0; i < n; ++i)
        out += QByteArray(i ? ",\"" : "\"") + prefix + char('a' + i / 676 % 26) +
               char('a' + i / 26 % 26) + char('a' + i % 26) + "\": \"r" + QByteArray::number(i) +
               "\"";
    return out + "}";
}

QByteArray nested(int levels, const QByteArray& leaf = "1") {
    return "{\"deep\": " + QByteArray(levels - 1, '[') + leaf + QByteArray(levels - 1, ']') + "}";
}

QByteArray wide_leaf(int elements) {
    QByteArray out;
    for (int i = 0; i < elements; ++i)
        out += i ? ",0" : "0";
    return out;
}

long peak_kib(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

bool usual(const QString& line) {
    for (const char* prefix :
         {"====", "🌍", "[Info] Démarrage", "[Info] Langue chargée", "[Info] Moteur activé",
          "[Info] Moteur arrêté", "[Erreur] Aucun hook clavier",
          "QStandardPaths:", "qt.core.qobject.connect:"})
        if (line.startsWith(QString::fromUtf8(prefix)))
            return true;
    return line.isEmpty();
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QString program =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(ORVALUME_PROGRAM);
    const QString source = QStringLiteral(ORVALUME_SOURCE_DIR);

    const std::vector<Case> cases = {
        {"shipped defaults, no user file", [](const QString&) {}},
        {"80,000 keys (1.6 MB)",
         [](const QString& r) { write(r + "/config.json", keys_n(80000)); }},
        {"12 MB of keys (written within the limit)",
         [](const QString& r) { write(r + "/config.json", keys(12 << 20)); }},
        {"15 MB of keys (written over the limit)",
         [](const QString& r) { write(r + "/config.json", keys(15 << 20)); }},
        {"50 MB of keys", [](const QString& r) { write(r + "/config.json", keys(50 << 20)); }},
        {"30,000 levels of arrays (60 KB)",
         [](const QString& r) { write(r + "/config.json", nested(30000)); }},
        {"10,000 levels of objects",
         [](const QString& r) {
             write(r + "/config.json",
                   "{\"d\":" + QByteArray("{\"k\":").repeated(9999) + "1" + QByteArray(10000, '}'));
         }},
        {"256 levels (the deepest accepted)",
         [](const QString& r) { write(r + "/config.json", nested(256)); }},
        {"256 levels, 100,000 elements at the bottom",
         [](const QString& r) { write(r + "/config.json", nested(256, wide_leaf(100000))); }},
        {"defaults file 30,000 levels deep",
         [](const QString& r) { write(r + "/src/config/default_config.json", nested(30000)); }},
        {"byte-order mark",
         [](const QString& r) { write(r + "/config.json", "\xEF\xBB\xBF{\"theme\": \"dark\"}"); }},
        {"not UTF-8",
         [](const QString& r) { write(r + "/config.json", "{\"theme\": \"d\xE9\"}"); }},
        {"truncated", [](const QString& r) { write(r + "/config.json", "{\"theme\": \"da"); }},
        {"empty", [](const QString& r) { write(r + "/config.json", ""); }},
        {"NUL bytes", [](const QString& r) { write(r + "/config.json", QByteArray(64, '\0')); }},
        {"top level array",
         [](const QString& r) { write(r + "/config.json", "[\"theme\", \"dark\"]"); }},
        {"invalid, with an older config.json.invalid",
         [](const QString& r) {
             write(r + "/config.json.invalid", "{older");
             write(r + "/config.json", "{newer");
         }},
        {"folder in place of config.json",
         [](const QString& r) { QDir().mkpath(r + "/config.json"); }},
        {"named pipe as config.json",
         [](const QString& r) {
             ::mkfifo(QFile::encodeName(r + "/config.json").constData(), 0600);
         }},
        {"link to itself",
         [](const QString& r) { QFile::link(r + "/config.json", r + "/config.json"); }},
        {"link to /dev/zero",
         [](const QString& r) { QFile::link("/dev/zero", r + "/config.json"); }},
        {"link to a file elsewhere",
         [](const QString& r) {
             write(r + "/elsewhere/settings.json", "{\"theme\": \"dark\"}");
             QFile::link(r + "/elsewhere/settings.json", r + "/config.json");
         }},
        {"link to an invalid file elsewhere",
         [](const QString& r) {
             write(r + "/elsewhere/settings.json", "{\"theme\": ");
             QFile::link(r + "/elsewhere/settings.json", r + "/config.json");
         }},
        {"dangling link",
         [](const QString& r) { QFile::link(r + "/elsewhere/none.json", r + "/config.json"); }},
        {"temporary files left by a killed write",
         [](const QString& r) {
             write(r + "/config.json", "{\"theme\": \"dark\"}");
             write(r + "/config.json.orvalume-AbCdEf.tmp", "{\n    \"th");
             write(r + "/config.json.backup", "{}");
         }},
        {"language file with control characters",
         [](const QString& r) {
             write(
                 r + "/src/languages/spanish.json",
                 R"({"name": "Espagnol", "replacements": {"'a": "\u00e1", "'n": "\n", "'b": "\b\b\b"}})");
         }},
        {"language file 30,000 levels deep",
         [](const QString& r) {
             write(r + "/src/languages/spanish.json",
                   R"({"name": "Espagnol", "replacements": {"'a": "b"}, "x": )" +
                       QByteArray(30000, '[') + QByteArray(30000, ']') + "}");
         }},
        {"personal language of 10,000 entries as the main one",
         [](const QString& r) {
             write(r + "/languages/big.json",
                   "{\"name\": \"Big\", \"replacements\": " + shortcuts_n(10000, '#') + "}");
             write(r + "/config.json", "{\"language\": \"Big\"}");
         }},
        {"10,000 own shortcuts, personal language of 10,000 as an extra",
         [](const QString& r) {
             write(r + "/languages/big.json",
                   "{\"name\": \"Big\", \"replacements\": " + shortcuts_n(10000, '#') + "}");
             write(r + "/config.json", "{\"extra_languages\": [\"Big\"], \"custom_shortcuts\": " +
                                           shortcuts_n(10000, '=') + "}");
         }},
        {"hostile personal language files",
         [](const QString& r) {
             write(r + "/languages/huge.json",
                   "{\"name\": \"Huge\", \"x\": \"" + QByteArray(20 << 20, 'x') + "\"}");
             write(r + "/languages/deep.json",
                   "{\"name\": \"Deep\", \"x\": " + QByteArray(30000, '[') +
                       QByteArray(30000, ']') + "}");
             write(r + "/languages/latin1.json",
                   "{\"name\": \"Fran\xE7"
                   "ais\", \"replacements\": {}}");
             write(r + "/languages/control.json",
                   R"({"name": "Ctrl", "replacements": {"=a": "\b\b", "=b": "ok"}})");
             write(r + "/languages/spanish.json",
                   R"({"name": "Espagnol", "replacements": {"'a": "X"}})");
             write(r + "/config.json", "{\"extra_languages\": [\"Ctrl\", \"Huge\"]}");
         }},
        {"own shortcuts with control characters, 10,001 of them",
         [](const QString& r) {
             QByteArray own = shortcuts_n(10001, '=');
             own.insert(1, R"("=\u0008": "x", "=n": "\r\n", )");
             write(r + "/config.json", "{\"custom_shortcuts\": " + own + "}");
         }},
    };

    const QString only = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QTextStream out(stdout);
    for (const Case& c : cases) {
        if (!only.isEmpty() && !QString::fromUtf8(c.name).contains(only))
            continue;
        QTemporaryDir tmp;
        const QString root = tmp.path() + "/root";
        copy_tree(source + "/src/config", root + "/src/config");
        copy_tree(source + "/src/languages", root + "/src/languages");
        copy_tree(source + "/src/assets", root + "/src/assets");
        c.prepare(root);
        const qint64 input_size = QFileInfo(root + "/config.json").size();

        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ORVALUME_RESOURCE_ROOT", root);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", tmp.path() + "/home");
        env.insert("APPDATA", tmp.path() + "/appdata");
        env.insert("XDG_CONFIG_HOME", tmp.path() + "/appdata");
        env.insert("ORVALUME_LOCAL_UPDATE_SERVICE", "http://127.0.0.1:9");
        env.remove("WAYLAND_DISPLAY");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer clock;
        clock.start();
        process.start(program, {});
        QByteArray printed;
        double seconds = -1;
        long peak = -1;
        while (clock.elapsed() < 300000) {
            process.waitForReadyRead(20);
            printed += process.readAll();
            if (printed.contains("[Info] Moteur activé")) {
                seconds = clock.elapsed() / 1000.0;
                peak = peak_kib(process.processId());
                break;
            }
            if (process.state() == QProcess::NotRunning)
                break;
        }
        process.kill();
        process.waitForFinished();
        printed += process.readAll();

        out << "== " << c.name
            << " (config.json: " << (input_size >= 0 ? QString::number(input_size) : "-")
            << " bytes)\n";
        if (seconds >= 0)
            out << "   start-up " << QString::number(seconds, 'f', 2) << " s, peak memory "
                << peak / 1024 << " MB\n";
        else
            out << "   did not start the engine ("
                << (process.exitStatus() == QProcess::CrashExit && clock.elapsed() < 300000
                        ? QStringLiteral("crashed")
                        : QStringLiteral("exit %1 after %2 s")
                              .arg(process.exitCode())
                              .arg(clock.elapsed() / 1000.0))
                << ")\n";
        for (QString line : QString::fromUtf8(printed).split('\n'))
            if (!usual(line))
                out << "   | " << line.replace(tmp.path(), "<tmp>") << "\n";
        QStringList left;
        for (const QFileInfo& f : QDir(root).entryInfoList(
                 {"config.json*"}, QDir::AllEntries | QDir::System | QDir::Hidden))
            left << QStringLiteral("%1%2 (%3 bytes)")
                        .arg(f.fileName(), f.isSymLink() ? " -> link" : (f.isDir() ? "/" : ""))
                        .arg(f.isSymLink() || f.isDir() ? 0 : f.size());
        out << "   left: " << left.join(", ") << "\n";
        out.flush();
    }

    if (!only.isEmpty())
        return 0;
    // What the 50 MB file would cost if it were read: the reader alone, in this process.
    const QByteArray big = keys(50 << 20);
    QElapsedTimer clock;
    clock.start();
    const json_reader::Result r = json_reader::parse(std::string_view(big.constData(), big.size()));
    out << "== json_reader alone on the 50 MB text: "
        << QString::number(clock.elapsed() / 1000.0, 'f', 2) << " s, " << r.value.size()
        << " keys, peak memory of this process "
        << peak_kib(QCoreApplication::applicationPid()) / 1024 << " MB\n";
    return 0;
}
