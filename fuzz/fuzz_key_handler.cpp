// The key rules against a small reference model of them, press after press, the way the
// listener runs them. The input chooses up to three replacement tables, then a stream of key
// presses of every kind (some with names that would mislead a rule that looked at names), table
// swaps and switches of `enabled`, `undo_with_backspace` and of a backend that reports its own
// input. After each replacement or undo the next presses are the ones typed during its wait:
// the model says what its edit types again behind it, and whether it is made at all (an
// excluded application, a refused edit: then no undo follows it); then they go through the
// rules, as the listener's held presses do.
// Model: with `enabled` off nothing changes but that the last replacement is forgotten; a
// modifier changes nothing; Backspace right after a replacement (undo on, no echo) undoes it
// and empties the buffer, else drops the last character; a character is added (the last five
// are kept) and matched first fit by suffix in table order, a match emptying the buffer; every
// other press empties the buffer. Any press but a modifier forgets the last replacement. A
// character composed from a dead key and a letter is added as those two, is one character of
// the text (one Backspace drops both, a match erases it once) and no match begins at its
// letter.
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "core/key_rules.h"
#include "core/language_manager.h"
#include "fuzz_support.h"

using platform::KeyEvent;
using Kind = KeyEvent::Kind;

namespace {

constexpr std::array<std::string_view, 8> CHARACTERS = {"'", "a", "e", "`", "^", "é", "😀", "x"};
const std::array<KeyEvent, 23> OTHER_PRESSES = {{
    {Kind::character, "â", "^a"},  // composed from a dead key and a letter
    {Kind::character, "è", "`e"},
    {Kind::modifier, "shift"},
    {Kind::modifier, "alt gr"},
    {Kind::modifier, "caps lock"},
    {Kind::modifier, "a"},  // the kind decides, never the name
    {Kind::word_end, "space"},
    {Kind::word_end, "enter"},
    {Kind::word_end, "tab"},
    {Kind::word_end, "esc"},
    {Kind::backspace, "backspace"},
    {Kind::backspace, "backspace"},
    {Kind::named_key, "left"},
    {Kind::named_key, "delete"},
    {Kind::named_key, "dead_acute"},
    {Kind::named_key, "e"},
    {Kind::named_key, "space"},
    {Kind::chord, "ctrl+a"},
    {Kind::chord, "'"},
    {Kind::click, "mouse click"},
    {Kind::click, "a"},
    {Kind::window_change, "window change"},
    {Kind::word_end, "x"},
}};
constexpr std::array<std::string_view, 3> REPLACEMENTS = {"á", "R", "xy"};
constexpr std::size_t MAX_TABLES = 3;
constexpr std::size_t MAX_ENTRIES = 8;
constexpr std::size_t MAX_STEPS = 256;
// Byte values that change a setting or the table instead of pressing a key.
constexpr std::uint8_t SWAP_FROM = 250;
constexpr std::uint8_t TOGGLE_ENABLED = 249;
constexpr std::uint8_t TOGGLE_UNDO = 248;
constexpr std::uint8_t TOGGLE_ECHO = 247;

struct Entry {
    std::u32string shortcut;
    std::string replacement;
};
using Table = std::vector<Entry>;

struct Typed {
    Entry entry;
    std::string typed;  // the shortcut as the text shows it
};

struct Model {
    bool enabled = true;
    bool undo = true;
    bool echo = false;
    // The buffer as pairs: a code point the shortcuts see, and whether a character of the text
    // begins there.
    std::u32string buffer;
    std::vector<bool> begins;
    std::u32string text;        // the text's characters of the buffer, in order
    std::optional<Typed> last;  // the replacement typed last
    const Table* table = nullptr;

    void clear() {
        buffer.clear();
        begins.clear();
        text.clear();
    }

    // The job the rules must give for `press`, as "replace"/"undo" with its count and texts.
    std::optional<key_rules::Job> press(const KeyEvent& e) {
        if (!enabled) {
            last.reset();
            return std::nullopt;
        }
        if (e.kind == Kind::modifier)
            return std::nullopt;
        const std::optional<Typed> previous = last;
        last.reset();
        if (e.kind == Kind::backspace) {
            if (previous && undo && !echo) {
                clear();
                const auto& [entry, typed] = *previous;
                const int left = static_cast<int>(utf8::decode(entry.replacement).size()) - 1;
                return key_rules::Job{key_rules::Job::Kind::undo, left,
                                      utf8::encode(entry.shortcut), entry.replacement, typed};
            }
            // One character of the text: back to the place where it began.
            while (!buffer.empty()) {
                const bool began = begins.back();
                buffer.pop_back();
                begins.pop_back();
                if (began) {
                    text.pop_back();
                    break;
                }
            }
            return std::nullopt;
        }
        if (e.kind != Kind::character) {
            clear();
            return std::nullopt;
        }
        const std::u32string parts =
            utf8::decode(e.composed_from.empty() ? e.name : e.composed_from);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            buffer += parts[i];
            begins.push_back(e.composed_from.empty() || i == 0);
        }
        text += utf8::decode(e.name);
        while (buffer.size() > 5) {
            buffer.erase(0, 1);
            if (begins.front())
                text.erase(0, 1);
            begins.erase(begins.begin());
        }
        for (const Entry& entry : *table) {
            const std::size_t n = entry.shortcut.size();
            if (n > buffer.size() || buffer.compare(buffer.size() - n, n, entry.shortcut) != 0)
                continue;
            if (n > 0 && !begins[buffer.size() - n])
                return std::nullopt;  // the first fit begins inside a composed character
            std::size_t characters = 0;
            for (std::size_t i = buffer.size() - n; i < buffer.size(); ++i)
                characters += begins[i] ? 1 : 0;
            const std::string typed = utf8::encode(text.substr(text.size() - characters));
            clear();
            if (entry.replacement.empty())
                return std::nullopt;
            return key_rules::Job{key_rules::Job::Kind::replace, static_cast<int>(characters),
                                  utf8::encode(entry.shortcut), entry.replacement, typed};
        }
        return std::nullopt;
    }
};

// What the edit types again of the presses that came during a wait; nothing when one of them
// is no plain character.
std::optional<std::string> model_retyped(const std::deque<KeyEvent>& held) {
    std::string text;
    for (const KeyEvent& e : held) {
        if (e.kind == Kind::modifier)
            continue;
        if (e.kind == Kind::word_end && e.name == "space")
            text += " ";
        else if (e.kind == Kind::character)
            text += e.name;
        else
            return std::nullopt;
    }
    return text;
}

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

// The same table as the loader builds it.
SingleTable rules_table(const Table& table) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const Entry& e : table)
        entries.emplace_back(utf8::encode(e.shortcut), e.replacement);
    return SingleTable(make_replacement_table(entries));
}

KeyEvent press_of(std::uint8_t byte) {
    const std::size_t choice = byte % (CHARACTERS.size() + OTHER_PRESSES.size());
    if (choice < CHARACTERS.size())
        return {Kind::character, std::string(CHARACTERS[choice])};
    return OTHER_PRESSES[choice - CHARACTERS.size()];
}

bool same(const std::optional<key_rules::Job>& expected, const key_rules::Job& got) {
    if (!expected)
        return got.kind == key_rules::Job::Kind::none;
    return got == *expected;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Bytes in(data, size);
    std::vector<Table> tables;
    std::vector<SingleTable> rules_tables;
    const std::size_t table_count = 1 + in.below(MAX_TABLES);
    for (std::size_t i = 0; i < table_count; ++i) {
        tables.push_back(read_table(in));
        rules_tables.push_back(rules_table(tables.back()));
    }

    Model model;
    model.table = &tables[0];
    const SingleTable* active = &rules_tables[0];
    key_rules::State state;
    // Presses that came during the current job's wait, and the job.
    std::deque<KeyEvent> held;
    std::optional<key_rules::Job> pending;
    std::size_t wait_left = 0;

    auto run = [&](const KeyEvent& e) {
        const std::optional<key_rules::Job> expected = model.press(e);
        const key_rules::Settings settings{model.enabled, model.undo, model.echo};
        key_rules::Outcome outcome = key_rules::apply(std::move(state), e, settings, *active);
        state = std::move(outcome.state);
        fuzz::check(same(expected, outcome.job), "a different job than the model's");
        fuzz::check(state.buffer == model.buffer, "the buffer differs from the model's");
        if (outcome.job.kind != key_rules::Job::Kind::none)
            pending = outcome.job;
    };

    // The pending job's edit, once the presses of its wait have come: what it types again, and
    // whether it was made; then the held presses go through the rules, until one starts the
    // next job.
    auto finish_job = [&] {
        const std::optional<std::string> retyped = key_rules::typed_during_wait(held);
        fuzz::check(retyped == model_retyped(held), "a different text typed again");
        const bool made = retyped && in.below(4) != 0;
        if (made && pending->kind == key_rules::Job::Kind::replace) {
            state = key_rules::replaced(std::move(state),
                                        {pending->shortcut, pending->replacement, pending->typed});
            model.last =
                Typed{{utf8::decode(pending->shortcut), pending->replacement}, pending->typed};
        }
        pending.reset();
        while (!held.empty() && !pending) {
            const KeyEvent e = std::move(held.front());
            held.pop_front();
            run(e);
        }
        wait_left = held.size() + in.below(3);  // a new job: the rest of the held ones wait too
    };

    for (std::size_t step = 0; step < MAX_STEPS && !in.empty(); ++step) {
        if (pending && held.size() >= wait_left) {
            finish_job();
            continue;
        }
        const std::uint8_t byte = in.next();
        if (byte >= SWAP_FROM) {
            const std::size_t index = in.below(table_count);
            model.table = &tables[index];
            active = &rules_tables[index];
        } else if (byte == TOGGLE_ENABLED) {
            model.enabled = !model.enabled;
        } else if (byte == TOGGLE_UNDO) {
            model.undo = !model.undo;
        } else if (byte == TOGGLE_ECHO) {
            model.echo = !model.echo;
        } else if (pending) {
            held.push_back(press_of(byte));
        } else {
            run(press_of(byte));
            if (pending)
                wait_left = in.below(4);  // how many presses come during its wait
        }
    }
    return 0;
}
