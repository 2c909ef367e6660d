#pragma once
// Replacement tables and the shortcut buffer: the last five typed characters (Unicode code
// points), matched first fit by suffix against the active shortcut tables.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One entry of a replacement table. Both texts are kept as code points (for matching and
// counting) and as UTF-8 (for typing and display).
struct ReplacementEntry {
    std::u32string shortcut;
    std::u32string replacement;
    std::string shortcut_utf8;
    std::string replacement_utf8;
};

// A replacement table in language-file order; shared read-only, never edited in place.
using ReplacementTable = std::vector<ReplacementEntry>;
using ReplacementTablePtr = std::shared_ptr<const ReplacementTable>;

struct MatchResult {
    int count = 0;                           // characters to delete
    std::optional<std::string> shortcut;     // UTF-8; absent without a match
    std::optional<std::string> replacement;  // UTF-8; absent without a match
    // The language of the table the match came from (its display name); empty for a table of
    // no language (tests, benchmarks). Counted in the statistics, never typed.
    std::string language;
};

// The shortcut tables in effect, as the key rules see them: today the active language's table
// (LanguageManager). Safe to call from any thread.
class ShortcutTables {
public:
    virtual ~ShortcutTables() = default;
    // The entry whose shortcut ends `typed`, the first one in table order; no match (count 0,
    // no texts) when none does.
    virtual MatchResult match(std::u32string_view typed) const = 0;
};

// First fit by suffix in one table.
MatchResult match_table(const ReplacementTable& table, std::u32string_view typed);

// One fixed table as the shortcut tables (tests, benchmarks).
class SingleTable final : public ShortcutTables {
public:
    explicit SingleTable(ReplacementTablePtr table) : table_(std::move(table)) {}
    MatchResult match(std::u32string_view typed) const override {
        return table_ ? match_table(*table_, typed) : MatchResult{};
    }

private:
    ReplacementTablePtr table_;
};

// How many typed code points the shortcut buffer keeps (the key rules' and the one below).
inline constexpr std::size_t SHORTCUT_BUFFER_SIZE = 5;

// A shortcut buffer of its own over the shortcut tables (the tables' tests and benchmarks; the
// listener keeps its buffer in the key rules' state).
class ReplacementEngine {
public:
    explicit ReplacementEngine(const ShortcutTables* tables);

    const ShortcutTables* tables;
    std::u32string buffer;
    static constexpr std::size_t max_buffer_size = SHORTCUT_BUFFER_SIZE;

    // Appends one character (a code point), trims to the last five, then matches.
    MatchResult add_char(char32_t ch);
    // Appends one typed character given as UTF-8 text (one code point; an empty text adds
    // nothing but still runs the match).
    MatchResult add_char(const std::string& utf8_char);
    void remove_last_char();
    void reset_buffer();
    MatchResult check_for_replacement();
};
