// add_char cost per typed character: ordinary text typed into the buffer (word-ending keys
// empty it, as the key handler does) with each shipped table active, with a 500-entry table,
// and with 1,000 own shortcuts before Spanish and two extra languages. One benchmark iteration is one typed character, so the reported time is ns/char.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <random>

#include "base/console.h"
#include "base/utf8.h"
#include "config/config.h"
#include "core/active_tables.h"
#include "core/language_manager.h"
#include "core/replacement_engine.h"

namespace {

using Json = nlohmann::ordered_json;

const char* const TEXT =
    "L'ami qu'elle a vu l'été dernier est arrivé aujourd'hui. It's 9:30 and I'm late; "
    "don't wait! ¿Qué hora es? Die Straße ist 1.234,5 m lang. C'è un po' di sole. "
    "Não sei se é verdade: a caixa-d'água está cheia? \"Quoted\" and 'single' words. ";

// A resource root holding the shipped language files and a generated 500-entry one.
class Root {
public:
    Root() {
        const QString languages = dir_.path() + "/src/languages";
        QDir().mkpath(languages);
        QDir().mkpath(dir_.path() + "/src/config");
        QDir source(QStringLiteral(ORVALUME_SOURCE_DIR "/src/languages"));
        for (const QString& name : source.entryList({"*.json"}, QDir::Files))
            QFile::copy(source.filePath(name), languages + "/" + name);
        write(dir_.path() + "/src/config/default_config.json", R"({"language": "none"})");

        // Shortcuts built from the marker characters and letters, 2 to 5 characters long.
        std::mt19937 random(7);
        const std::string alphabet = "^~`'\"_,<>abcdefghijklmnopqrstuvwxyzAEIOU";
        Json replacements = Json::object();
        while (replacements.size() < 500) {
            const int length = 2 + static_cast<int>(random() % 4);
            std::string shortcut(1, "^~`_"[random() % 4]);
            for (int i = 1; i < length; ++i)
                shortcut += alphabet[random() % alphabet.size()];
            replacements[shortcut] = "x";
        }
        write(languages + "/large.json",
              Json{{"name", "Large"}, {"replacements", replacements}}.dump(4));

        config_ = std::make_unique<ConfigManager>(paths::Mode::Development, dir_.path());
        languages_ = std::make_unique<LanguageManager>(config_.get());
    }

    LanguageManager& load(const std::string& name) {
        languages_->set_language(name);
        return *languages_;
    }

    // Spanish, then German and Portuguese, after 1,000 own shortcuts of 3 to 5 characters.
    LanguageManager& load_fullest() {
        Json own = Json::object();
        for (int i = 0; own.size() < 1000; ++i) {
            std::string shortcut = i % 2 ? "=" : "#";
            for (int n = i; n > 0 || shortcut.size() < 3; n /= 26)
                shortcut += static_cast<char>('a' + n % 26);
            own[shortcut.substr(0, 5)] = "x";
        }
        config_->set(settings::CUSTOM_SHORTCUTS.key, own);
        config_->set(settings::EXTRA_LANGUAGES.key, Json{"Allemand", "Portugais"});
        return load("Espagnol");
    }

private:
    static void write(const QString& path, const std::string& text) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(text.data(), static_cast<qint64>(text.size()));
    }
    QTemporaryDir dir_;
    std::unique_ptr<ConfigManager> config_;
    std::unique_ptr<LanguageManager> languages_;
};

Root& root() {
    static Root r;
    return r;
}

void BM_add_char(benchmark::State& state, const std::string& language) {
    LanguageManager& languages =
        language == "fullest" ? root().load_fullest() : root().load(language);
    ReplacementEngine engine(&languages);
    const std::u32string text = utf8::decode(TEXT);
    std::size_t i = 0;
    long matches = 0;
    for (auto _ : state) {
        const char32_t ch = text[i];
        i = i + 1 == text.size() ? 0 : i + 1;
        if (ch == U' ') {
            engine.reset_buffer();
            continue;
        }
        const MatchResult r = engine.add_char(ch);
        matches += r.count;
        benchmark::DoNotOptimize(r);
    }
    std::size_t entries = 0;
    for (const shortcuts::Table& table : languages.active_tables()->tables())
        entries += table.entries->size();
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["matches"] = static_cast<double>(matches);
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK_CAPTURE(BM_add_char, spanish, std::string("Espagnol"));
BENCHMARK_CAPTURE(BM_add_char, german, std::string("Allemand"));
BENCHMARK_CAPTURE(BM_add_char, italian, std::string("Italien"));
BENCHMARK_CAPTURE(BM_add_char, portuguese, std::string("Portugais"));
BENCHMARK_CAPTURE(BM_add_char, french, std::string("Français"));
BENCHMARK_CAPTURE(BM_add_char, large_500, std::string("Large"));
BENCHMARK_CAPTURE(BM_add_char, own_1000_and_3_tables, std::string("fullest"));

BENCHMARK_MAIN();
