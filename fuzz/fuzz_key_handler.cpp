// The key handler and the shortcut buffer against a small reference model of the buffer rules.
// The input chooses up to three replacement tables, then a stream of key names delivered one
// at a time, table swaps and switches of `enabled`.
// Model: with `enabled` false nothing changes; the ten modifier names change nothing;
// "space", "enter", "tab", "esc" and every other name of more than one character empty the
// buffer; "backspace" drops the last character; one character is added (the last five are
// kept) and matched first-fit by suffix in table order, a match emptying the buffer.
// Keys the model expects to end in a typed replacement go to the buffer's add_char (the
// listener would wait 20 ms and type); every other key goes through the listener's
// on_key_press, which then must neither send nor type anything.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "config/config.h"
#include "config/paths.h"
#include "core/engine.h"
#include "base/utf8.h"
#include "fuzz_support.h"
#include "platform/scripted_keyboard_hook.h"

using Json = nlohmann::ordered_json;

namespace {

constexpr std::array<std::string_view, 8> CHARACTERS = {"'", "a", "e", "`", "^", "é", "😀", "x"};
constexpr std::array<std::string_view, 10> MODIFIERS = {
    "shift",  "right shift", "ctrl",         "right ctrl", "alt",
    "alt gr", "windows",     "left windows", "caps lock",  "maj"};
constexpr std::array<std::string_view, 4> WORD_ENDINGS = {"space", "enter", "tab", "esc"};
constexpr std::array<std::string_view, 9> OTHER_NAMES = {"left", "delete", "f1",   "Shift", "ctrl ",
                                                         "ab",   "😀😀",     "caps", "altgr"};
constexpr std::array<std::string_view, 3> REPLACEMENTS = {"á", "R", "xy"};
constexpr std::size_t MAX_TABLES = 3;
constexpr std::size_t MAX_ENTRIES = 8;
constexpr std::size_t MAX_KEYS = 256;
// Byte values that swap the table or switch `enabled` instead of pressing a key (file work, so
// kept rare).
constexpr std::uint8_t SWAP_FROM = 250;
constexpr std::uint8_t TOGGLE = 249;

struct Entry {
    std::u32string shortcut;
    std::string replacement;
};
using Table = std::vector<Entry>;

struct Model {
    bool enabled = true;
    std::u32string buffer;
    const Table* table = nullptr;

    // Adds one character; the matching entry, if any.
    std::optional<Entry> add(char32_t c) {
        buffer.push_back(c);
        if (buffer.size() > 5)
            buffer.erase(0, buffer.size() - 5);
        for (const Entry& e : *table) {
            if (e.shortcut.size() <= buffer.size() &&
                buffer.compare(buffer.size() - e.shortcut.size(), e.shortcut.size(), e.shortcut) ==
                    0) {
                buffer.clear();
                return e;
            }
        }
        return std::nullopt;
    }
};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::string_view n : names)
        if (n == name)
            return true;
    return false;
}

fuzz::Root* root = nullptr;
std::shared_ptr<platform::ScriptedKeyboardHook> hook;
OrvaLumeEngine* engine = nullptr;

// A table from the input: first place, last value for a repeated shortcut (as the loader).
Table read_table(fuzz::Bytes& in) {
    Table table;
    const std::size_t entries = in.below(MAX_ENTRIES + 1);
    for (std::size_t i = 0; i < entries; ++i) {
        Entry e;
        const std::size_t length = in.below(7);  // 6 can never match; 0 matches everything
        for (std::size_t k = 0; k < length; ++k)
            e.shortcut += utf8::decode(CHARACTERS[in.below(CHARACTERS.size())]);
        const std::size_t r = in.below(REPLACEMENTS.size() + 2);
        e.replacement = r < REPLACEMENTS.size() ? std::string(REPLACEMENTS[r]) : std::string();
        bool repeated = false;
        for (Entry& earlier : table) {
            if (earlier.shortcut == e.shortcut) {
                earlier.replacement = e.replacement;
                repeated = true;
            }
        }
        if (!repeated)
            table.push_back(std::move(e));
    }
    return table;
}

void write_table(std::size_t index, const Table& table) {
    Json replacements = Json::object();
    for (const Entry& e : table)
        replacements[utf8::encode(e.shortcut)] = e.replacement;
    const Json file{{"name", "T" + std::to_string(index)}, {"replacements", replacements}};
    root->write(QStringLiteral("src/languages/t%1.json").arg(index),
                QByteArray::fromStdString(file.dump()));
}

void select_table(std::size_t index, const std::vector<Table>& tables, Model& model) {
    engine->language_manager->current_language_name = "T" + std::to_string(index);
    engine->language_manager->load_language();
    model.table = &tables[index];
    fuzz::check(engine->language_manager->get_replacements()->size() == tables[index].size(),
                "the loaded table differs from the written one");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::silence_stdout();
    root = new fuzz::Root;
    root->write(QStringLiteral("src/config/default_config.json"),
                R"({"enabled": true, "language": "T0"})");
    hook = std::make_shared<platform::ScriptedKeyboardHook>();
    engine = new OrvaLumeEngine(
        std::make_unique<ConfigManager>(paths::Mode::Development, root->path()), hook);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Bytes in(data, size);
    std::vector<Table> tables;
    const std::size_t table_count = 1 + in.below(MAX_TABLES);
    root->clear_languages();
    for (std::size_t i = 0; i < table_count; ++i) {
        tables.push_back(read_table(in));
        write_table(i, tables.back());
    }

    Model model;
    engine->config->replace_config(Json{{"enabled", true}});
    engine->replacement_engine->reset_buffer();
    select_table(0, tables, model);
    hook->clear_record();

    KeyboardListener& listener = *engine->listener;
    ReplacementEngine& buffer = *engine->replacement_engine;
    constexpr std::size_t NAMES =
        CHARACTERS.size() + MODIFIERS.size() + WORD_ENDINGS.size() + 1 + OTHER_NAMES.size();
    for (std::size_t step = 0; step < MAX_KEYS && !in.empty(); ++step) {
        const std::uint8_t byte = in.next();
        if (byte >= SWAP_FROM) {
            select_table(in.below(table_count), tables, model);
            continue;
        }
        if (byte == TOGGLE) {
            model.enabled = !model.enabled;
            fuzz::check(engine->config->set("enabled", model.enabled).ok,
                        "the settings could not be saved");
            continue;
        }
        std::size_t choice = byte % NAMES;
        std::string name;
        if (choice < CHARACTERS.size()) {
            name = CHARACTERS[choice];
        } else if ((choice -= CHARACTERS.size()) < MODIFIERS.size()) {
            name = MODIFIERS[choice];
        } else if ((choice -= MODIFIERS.size()) < WORD_ENDINGS.size()) {
            name = WORD_ENDINGS[choice];
        } else if ((choice -= WORD_ENDINGS.size()) == 0) {
            name = "backspace";
        } else {
            name = OTHER_NAMES[choice - 1];
        }

        const std::u32string code_points = utf8::decode(name);
        if (model.enabled && code_points.size() == 1) {
            const std::optional<Entry> expected = model.add(code_points[0]);
            if (expected && !expected->replacement.empty()) {
                const MatchResult got = buffer.add_char(name);
                fuzz::check(got.count == static_cast<int>(expected->shortcut.size()) &&
                                got.shortcut && *got.shortcut == utf8::encode(expected->shortcut) &&
                                got.replacement && *got.replacement == expected->replacement,
                            "a different match than the model's");
            } else {
                listener.on_key_press(platform::KeyEvent{name});
            }
        } else {
            listener.on_key_press(platform::KeyEvent{name});
            if (model.enabled && !is_one_of(MODIFIERS, name)) {
                if (name == "backspace") {
                    if (!model.buffer.empty())
                        model.buffer.pop_back();
                } else {
                    model.buffer.clear();  // word endings and every other long name
                }
            }
        }
        fuzz::check(buffer.buffer == model.buffer, "the buffer differs from the model's");
        fuzz::check(hook->output_log().empty(), "the listener sent or typed without a replacement");
    }
    return 0;
}
