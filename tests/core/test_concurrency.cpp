// Readers on the keyboard hook's side (configuration look-ups, table matching, the replacement
// callback) while the GUI side sets keys, replaces the whole map, loads languages and assigns
// callbacks. A reader must only ever see a complete old or new state.
#include <QtTest>
#include <atomic>
#include <thread>

#include "base/utf8.h"
#include "config/config.h"
#include "core/engine.h"
#include "stdout_capture.h"
#include "test_env.h"

using Json = nlohmann::ordered_json;

namespace {

constexpr int KEYS = 8;
constexpr int ENTRIES = 40;

// A map whose every key holds `generation`.
Json uniform_map(int generation) {
    Json map = Json::object();
    for (int k = 0; k < KEYS; ++k)
        map["k" + std::to_string(k)] = generation;
    map["enabled"] = true;
    map["s"] = generation;
    return map;
}

// A language whose every entry replaces with `tag`, shortcuts "!0".."!39".
QByteArray language(const std::string& name, const std::string& tag) {
    Json replacements = Json::object();
    for (int i = 0; i < ENTRIES; ++i)
        replacements["!" + std::to_string(i)] = tag;
    return QByteArray::fromStdString(Json{{"name", name}, {"replacements", replacements}}.dump());
}

}  // namespace

class TestConcurrency : public QObject {
    Q_OBJECT
private slots:
    void readers_see_whole_states();
};

void TestConcurrency::readers_see_whole_states() {
    TestEnv::Options options;
    options.copy_languages = false;
    options.copy_assets = false;
    TestEnv env(options);
    env.write_file("src/config/default_config.json",
                   QByteArray::fromStdString(Json{{"language", "A"}}.dump()));
    env.write_file("src/languages/a.json", language("A", "a"));
    env.write_file("src/languages/b.json", language("B", "b"));

    StdoutCapture out;  // every load prints its line
    OrvaLumeEngine engine;
    engine.config->replace_config(uniform_map(0));

    std::atomic<bool> done{false};
    std::atomic<long> torn{0}, reads{0}, matches{0}, calls{0};

    // Configuration reader: whole snapshots are uniform; single look-ups are values that
    // were written.
    std::thread config_reader([&] {
        while (!done.load()) {
            const Json map = engine.config->config();
            const Json first = map.value("k0", Json());
            for (int k = 1; k < KEYS; ++k)
                if (map.value("k" + std::to_string(k), Json()) != first)
                    ++torn;
            const Json one = engine.config->get("s", -1);
            if (!one.is_number_integer() || one.get<int>() < 0)
                ++torn;
            if (!engine.config->get(settings::ENABLED))
                ++torn;
            ++reads;
        }
    });

    // Table reader: the buffer matches against whichever table is in place, and every table it
    // can see is one language's whole table.
    std::thread table_reader([&] {
        ReplacementEngine buffer(engine.language_manager.get());
        int i = 0;
        while (!done.load()) {
            const ReplacementTablePtr table = engine.language_manager->get_replacements();
            if (table->size() != static_cast<std::size_t>(ENTRIES))
                ++torn;
            else
                for (const auto& e : *table)
                    if (e.replacement_utf8 != table->front().replacement_utf8)
                        ++torn;
            buffer.add_char(U'!');
            for (char c : std::to_string(i++ % ENTRIES)) {
                const MatchResult r = buffer.add_char(static_cast<char32_t>(c));
                if (r.replacement) {
                    if (*r.replacement != "a" && *r.replacement != "b")
                        ++torn;
                    ++matches;
                    engine.on_replacement_callback(*r.shortcut, *r.replacement);
                }
            }
            buffer.reset_buffer();
        }
    });

    // Callback reader.
    std::thread callback_reader([&] {
        while (!done.load())
            engine.on_replacement_callback("x", "y");
    });

    // The GUI side.
    for (int round = 1; round <= 150; ++round) {
        QVERIFY(engine.config->set("s", round));  // a single key, written through
        engine.config->replace_config(uniform_map(round));
        engine.language_manager->set_language(round % 2 ? "B" : "A");
        const int tag = round;
        if (round % 3 == 0)
            engine.on_replacement_callback = nullptr;
        else
            engine.on_replacement_callback = [&calls, tag](const std::string& s,
                                                           const std::string&) {
                if (tag > 0 && !s.empty())
                    ++calls;
            };
    }
    done = true;
    config_reader.join();
    table_reader.join();
    callback_reader.join();

    QCOMPARE(torn.load(), 0L);
    QVERIFY(reads.load() > 0);
    QVERIFY(matches.load() > 0);
    QVERIFY(calls.load() > 0);
}

QTEST_GUILESS_MAIN(TestConcurrency)
#include "test_concurrency.moc"
