// The key handler's path per key: the listener's lock, the settings the rules read and the
// rules (for characters, one matching pass over the tables in effect). Two setups: the shipped
// Spanish table alone, and the fullest case a user makes: 1,000 own shortcuts before Spanish,
// with German and Portuguese as extra languages (three language tables and the own one).
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/engine.h"
#include "platform/scripted_keyboard_hook.h"
#include "test_env.h"

namespace {

struct Setup {
    explicit Setup(const nlohmann::ordered_json& user) {
        env.write_file(QStringLiteral("config.json"), QByteArray::fromStdString(user.dump()));
        engine = std::make_unique<OrvaLumeEngine>(hook);
    }
    TestEnv env;  // shipped defaults (Spanish) and language files
    std::shared_ptr<platform::ScriptedKeyboardHook> hook =
        std::make_shared<platform::ScriptedKeyboardHook>();
    std::unique_ptr<OrvaLumeEngine> engine;
};

Setup& spanish() {
    static Setup s(nlohmann::ordered_json::object());
    return s;
}

// 1,000 own shortcuts of three to five characters ("=" and letters, "#" and digits): they end
// in many different characters, as a real list would, and some end in the letters typed below.
nlohmann::ordered_json thousand_own() {
    nlohmann::ordered_json own = nlohmann::ordered_json::object();
    for (int i = 0; own.size() < 1000; ++i) {
        std::string shortcut = i % 2 ? "=" : "#";
        for (int n = i; n > 0 || shortcut.size() < 3; n /= 26)
            shortcut += static_cast<char>('a' + n % 26);
        own[shortcut.substr(0, 5)] = "x";
    }
    return own;
}

Setup& fullest() {
    static Setup s(nlohmann::ordered_json{{"extra_languages", {"Allemand", "Portugais"}},
                                          {"custom_shortcuts", thousand_own()}});
    return s;
}

void run(benchmark::State& state, Setup& setup, const char* name) {
    KeyboardListener& listener = *setup.engine->listener;
    const platform::KeyEvent event = platform::ScriptedKeyboardHook::event_named(name);
    for (auto _ : state) {
        listener.on_key_press(event);
        benchmark::ClobberMemory();
    }
    state.counters["tables"] =
        static_cast<double>(setup.engine->language_manager->active_tables()->tables().size());
}

// Ordinary words: each key one matching pass, a space emptying the buffer now and then.
void run_text(benchmark::State& state, Setup& setup) {
    KeyboardListener& listener = *setup.engine->listener;
    std::vector<platform::KeyEvent> events;
    for (const char* name : {"l", "e", "s", "space", "m", "o", "t", "s", "space", "d", "u", "space",
                             "t", "e", "x", "t", "e", "space"})
        events.push_back(platform::ScriptedKeyboardHook::event_named(name));
    std::size_t i = 0;
    for (auto _ : state) {
        listener.on_key_press(events[i]);
        i = i + 1 == events.size() ? 0 : i + 1;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_handler_character_no_match(benchmark::State& state) { run(state, spanish(), "z"); }
void BM_handler_modifier(benchmark::State& state) { run(state, spanish(), "shift"); }
void BM_handler_long_name(benchmark::State& state) { run(state, spanish(), "left"); }
void BM_handler_text(benchmark::State& state) { run_text(state, spanish()); }
void BM_handler_3_tables_1000_own_no_match(benchmark::State& state) { run(state, fullest(), "z"); }
// "a" ends own shortcuts ("=baa"…) and language ones ("''a", "~a"…): the index is looked up.
void BM_handler_3_tables_1000_own_last_of_many(benchmark::State& state) {
    run(state, fullest(), "a");
}
void BM_handler_3_tables_1000_own_text(benchmark::State& state) { run_text(state, fullest()); }

}  // namespace

BENCHMARK(BM_handler_character_no_match);
BENCHMARK(BM_handler_modifier);
BENCHMARK(BM_handler_long_name);
BENCHMARK(BM_handler_text);
BENCHMARK(BM_handler_3_tables_1000_own_no_match);
BENCHMARK(BM_handler_3_tables_1000_own_last_of_many);
BENCHMARK(BM_handler_3_tables_1000_own_text);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    spanish();
    fullest();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
