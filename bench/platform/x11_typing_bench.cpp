// Typing benchmark of the real program (not a test), under an X server with the US layout:
//     tests/platform/run_under_xvfb.sh build/bench/platform/x11_typing_bench [--burst] [--cpu]
//
// --burst: for each of the five languages, the built `orvalume` runs with that language active
// and a text holding about six of its shortcuts (bench/typing_samples.json) is typed with `xdotool type` into a Qt field
// of this program at delays of 0, 5, 10 and 20 ms between keys. The field is compared with
// the text the shortcuts should give (each replaced the moment it was completed); the edit
// distance is printed per delay. The goal is 0 at every delay.
//
// --cpu: the CPU time the program spends per typed key that completes no shortcut (its user
// and system time over 2,000 keys, less what it spends idle over the same time).
//
// Without options, both. ORVALUME_BENCH_LANGUAGE picks one language, ORVALUME_BENCH_TEXT
// types another text, ORVALUME_BENCH_SHOW prints the text got beside the one expected.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTest>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "replaced_text.h"
#include "test_env.h"

namespace {

struct Sample {
    std::string language;
    std::string file;
    std::string text;  // typed as is; ASCII
};

// The texts of bench/typing_samples.json (shared with the benchmark under wine).
std::vector<Sample> load_samples() {
    QFile f(TestEnv::source_dir() + QStringLiteral("/bench/typing_samples.json"));
    f.open(QIODevice::ReadOnly);
    const auto json = nlohmann::json::parse(f.readAll().toStdString());
    std::vector<Sample> samples;
    for (const auto& s : json.at("samples"))
        samples.push_back({s.at("language"), s.at("file"), s.at("text")});
    return samples;
}

const int DELAYS[] = {0, 5, 10, 20};

// The shortcut table of a language file, in file order.
ShortcutTable load_table(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    const auto json = nlohmann::ordered_json::parse(f.readAll().toStdString());
    ShortcutTable table;
    for (const auto& [k, v] : json.at("replacements").items())
        table.emplace_back(QString::fromStdString(k).toStdU32String(),
                           QString::fromStdString(v.get<std::string>()).toStdU32String());
    return table;
}

int edit_distance(const QString& a, const QString& b) {
    const std::u32string x = a.toStdU32String(), y = b.toStdU32String();
    std::vector<int> row(y.size() + 1);
    for (std::size_t j = 0; j <= y.size(); ++j)
        row[j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= x.size(); ++i) {
        int diagonal = row[0];
        row[0] = static_cast<int>(i);
        for (std::size_t j = 1; j <= y.size(); ++j) {
            const int above = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[y.size()];
}

bool xdotool(const QStringList& args) {
    const QString failure = run_keeping_events(QStringLiteral("xdotool"), args, 60000);
    if (!failure.isEmpty())
        std::fprintf(stderr, "%s\n", qPrintable(failure));
    return failure.isEmpty();
}

// Waits until the field has not changed for `quiet_ms`.
void wait_settled(QLineEdit& field, int quiet_ms = 400) {
    QString last = field.text();
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < quiet_ms) {
        QTest::qWait(10);
        if (field.text() != last) {
            last = field.text();
            quiet.restart();
        }
    }
}

// User plus system CPU time of a process, in seconds.
double cpu_seconds(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    // Fields after the command name (which may hold spaces) start after the last ')'.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

// The real program with one language active, and a field of ours that has the focus.
class Session {
public:
    Session(TestEnv& env, const char* language) : env_(env) {
        nlohmann::ordered_json config = {{"enabled", true},
                                         {"first_run_done", true},
                                         {"language", language},
                                         {"notifications", false},
                                         {"ui_mode", "standard"}};
        env.write_file(QStringLiteral("config.json"), QByteArray::fromStdString(config.dump()));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("ORVALUME_LOCAL_UPDATE_SERVICE"),
                           QStringLiteral("http://127.0.0.1:9"));
        program_.setProcessEnvironment(environment);
        program_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&program_, &QProcess::readyReadStandardOutput,
                         [this] { out_ += QString::fromUtf8(program_.readAllStandardOutput()); });
        program_.start(QStringLiteral(ORVALUME_EXECUTABLE), {});
        program_.waitForStarted();
        QElapsedTimer clock;
        clock.start();
        while (!out_.contains(QStringLiteral("[Info] Moteur activé")) && clock.elapsed() < 15000)
            QTest::qWait(20);
        ok_ = out_.contains(QStringLiteral("[Info] Moteur activé")) &&
              xdotool({"search", "--sync", "--onlyvisible", "--name", "^OrvaLume$"});
        field_.resize(1200, 40);
        field_.show();
        ok_ = ok_ && QTest::qWaitForWindowExposed(&field_) &&
              xdotool({"windowfocus", "--sync", QString::number(field_.winId())});
        for (int i = 0; i < 250 && !field_.hasFocus(); ++i)
            QTest::qWait(20);
        ok_ = ok_ && field_.hasFocus();
        if (!ok_)
            std::fprintf(stderr, "the program did not start:\n%s\n", qPrintable(out_));
    }
    ~Session() {
        for (const QString& line : out_.split(QLatin1Char('\n')))
            if (line.startsWith(QStringLiteral("[Avertissement]")) ||
                line.startsWith(QStringLiteral("[Erreur]")))
                std::fprintf(stderr, "  program: %s\n", qPrintable(line));
        program_.terminate();
        if (!program_.waitForFinished(5000))
            program_.kill();
        program_.waitForFinished(5000);
    }
    bool ok() const { return ok_; }
    qint64 pid() const { return program_.processId(); }

    // Types `text` at `delay` ms between keys; returns the field's text once it has settled.
    QString type(const QString& text, int delay) {
        field_.clear();
        xdotool({"key", "Escape"});
        xdotool({"type", "--delay", QString::number(delay), text});
        wait_settled(field_);
        return field_.text();
    }

private:
    TestEnv& env_;
    QProcess program_;
    QString out_;
    QLineEdit field_;
    bool ok_ = false;
};

bool run_burst(TestEnv& env) {
    std::printf("burst: edit distance from the expected text, typed with xdotool type\n");
    int totals[std::size(DELAYS)] = {};
    int characters = 0, shortcuts = 0;
    const QByteArray only = qgetenv("ORVALUME_BENCH_LANGUAGE");
    for (const Sample& sample : load_samples()) {
        if (!only.isEmpty() && only != QByteArray::fromStdString(sample.language))
            continue;
        const auto table = load_table(env.languages_dir() + QLatin1Char('/') +
                                      QString::fromStdString(sample.file));
        const QString typed = qEnvironmentVariableIsSet("ORVALUME_BENCH_TEXT")
                                  ? qEnvironmentVariable("ORVALUME_BENCH_TEXT")
                                  : QString::fromStdString(sample.text);
        const QString expected = replaced_text(typed, table);
        characters += static_cast<int>(typed.size());
        shortcuts += static_cast<int>(typed.size() - expected.size());  // rough: one per shortcut
        Session session(env, sample.language.c_str());
        if (!session.ok())
            return false;
        std::printf("  %-10s", sample.language.c_str());
        for (std::size_t i = 0; i < std::size(DELAYS); ++i) {
            const QString got = session.type(typed, DELAYS[i]);
            const int distance = edit_distance(got, expected);
            if (distance != 0 && qEnvironmentVariableIsSet("ORVALUME_BENCH_SHOW"))
                std::fprintf(stderr, "\n    got      %s\n    expected %s\n", qPrintable(got),
                             qPrintable(expected));
            totals[i] += distance;
            std::printf("  delay %2d: %3d", DELAYS[i], distance);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    std::printf("  %d characters typed per delay\n  total     ", characters);
    for (std::size_t i = 0; i < std::size(DELAYS); ++i)
        std::printf("  delay %2d: %3d", DELAYS[i], totals[i]);
    std::printf("\n");
    (void)shortcuts;
    return true;
}

bool run_cpu(TestEnv& env) {
    Session session(env, "Espagnol");
    if (!session.ok())
        return false;
    // Plain words, no shortcut of the Spanish table.
    QString text;
    const QString words = QStringLiteral("the quick brown fox jumps over lazy dogs ");
    constexpr int keys = 2000;
    while (text.size() < keys)
        text += words;
    text.truncate(keys);
    const int delay = 5;
    QTest::qWait(1000);  // start-up work done

    // Idle cost over about the same time, to take away.
    QElapsedTimer clock;
    const double idle_before = cpu_seconds(session.pid());
    clock.start();
    QTest::qWait(keys * (delay + 1));
    const double idle = (cpu_seconds(session.pid()) - idle_before) / clock.elapsed();

    const double before = cpu_seconds(session.pid());
    clock.restart();
    session.type(text, delay);
    const double busy = cpu_seconds(session.pid()) - before - idle * clock.elapsed();
    std::printf("cpu: %.1f us of CPU per key that completes no shortcut (%d keys at %d ms)\n",
                busy / keys * 1e6, keys, delay);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    const bool burst = args.isEmpty() || args.contains(QStringLiteral("--burst"));
    const bool cpu = args.isEmpty() || args.contains(QStringLiteral("--cpu"));
    try {
        TestEnv env;
        bool ok = true;
        if (burst)
            ok = run_burst(env) && ok;
        if (cpu)
            ok = run_cpu(env) && ok;
        return ok ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "x11_typing_bench: %s\n", error.what());
        return 1;
    }
}
