// The key handler's path for keys that do not complete a shortcut: the listener's lock, the
// settings the rules read and the rules (for characters, one matching pass over the shipped
// Spanish table).
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <memory>

#include "core/engine.h"
#include "platform/scripted_keyboard_hook.h"
#include "test_env.h"

namespace {

struct Setup {
    TestEnv env;  // shipped defaults (Spanish) and language files
    std::unique_ptr<OrvaLumeEngine> engine =
        std::make_unique<OrvaLumeEngine>(std::make_shared<platform::ScriptedKeyboardHook>());
};

Setup& setup() {
    static Setup s;
    return s;
}

void run(benchmark::State& state, const char* name) {
    KeyboardListener& listener = *setup().engine->listener;
    const platform::KeyEvent event = platform::ScriptedKeyboardHook::event_named(name);
    for (auto _ : state) {
        listener.on_key_press(event);
        benchmark::ClobberMemory();
    }
}

void BM_handler_character_no_match(benchmark::State& state) { run(state, "z"); }
void BM_handler_modifier(benchmark::State& state) { run(state, "shift"); }
void BM_handler_long_name(benchmark::State& state) { run(state, "left"); }

}  // namespace

BENCHMARK(BM_handler_character_no_match);
BENCHMARK(BM_handler_modifier);
BENCHMARK(BM_handler_long_name);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    setup();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
