// The settings writer: format_config (the text a save writes) and written_size (what loading
// measures, so as to refuse a file whose settings would be written over the size limit), on
// the shipped defaults, on 80,000 keys, on the deepest wide array the reader accepts (written
// into 20 MB) and on a 5 MB text of accented letters.
#include <benchmark/benchmark.h>

#include <string>

#include "config/config.h"
#include "config/json_reader.h"

namespace {

using Json = nlohmann::ordered_json;

Json shipped_defaults() {
    return Json::parse(R"({"enabled": true, "language": "Espagnol", "layout": "AZERTY",
        "theme": "light", "ui_mode": "standard", "notifications": true,
        "discrete_notifications": true, "startup": false, "minimize_to_tray": true,
        "first_run_done": false, "undo_with_backspace": true,
        "excluded_apps": ["mstsc.exe", "vmconnect.exe", "VirtualBoxVM.exe", "vmware.exe",
        "vmplayer.exe", "KeePass.exe", "KeePassXC.exe", "xfreerdp", "org.remmina.Remmina",
        "TigerVNC Viewer", "Remote-viewer", "VirtualBox Machine"]})");
}

Json many_keys() {
    Json map = Json::object();
    for (int i = 0; i < 80000; ++i)
        map["k" + std::to_string(i)] = i;
    return map;
}

Json deep_and_wide() {
    const std::size_t below = json_reader::MAX_DEPTH - 2;
    std::string text = "{\"pad\": " + std::string(below, '[') + "0";
    for (int i = 0; i < 20000; ++i)
        text += ",0";
    return json_reader::parse(text + std::string(below, ']') + "}").value;
}

Json long_text() {
    std::string accents;
    for (int i = 0; i < 2500000; ++i)
        accents += "\u00e9";
    return Json{{"s", accents}};
}

const Json& map_of(int which) {
    static const Json maps[] = {shipped_defaults(), many_keys(), deep_and_wide(), long_text()};
    return maps[which];
}

const char* const NAMES[] = {"shipped_defaults", "80000_keys", "deep_and_wide", "5MB_text"};

void BM_format_config(benchmark::State& state) {
    const Json& map = map_of(static_cast<int>(state.range(0)));
    state.SetLabel(NAMES[state.range(0)]);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = format_config(map);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_written_size(benchmark::State& state) {
    const Json& map = map_of(static_cast<int>(state.range(0)));
    state.SetLabel(NAMES[state.range(0)]);
    for (auto _ : state)
        benchmark::DoNotOptimize(written_size(map));
}

}  // namespace

BENCHMARK(BM_format_config)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_written_size)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
