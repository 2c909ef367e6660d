#pragma once
// The shortcut buffer: the last five typed characters (Unicode code points) and first-fit
// suffix matching against the active replacement table.
#include <memory>
#include <optional>
#include <string>
#include <vector>

class LanguageManager;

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
};

class ReplacementEngine {
public:
    explicit ReplacementEngine(LanguageManager* language_manager);

    LanguageManager* language_manager;
    std::u32string buffer;
    static constexpr std::size_t max_buffer_size = 5;

    // Appends one character (a code point), trims to the last five, then matches.
    MatchResult add_char(char32_t ch);
    // Appends one typed character given as UTF-8 text (one code point; an empty text adds
    // nothing but still runs the match).
    MatchResult add_char(const std::string& utf8_char);
    void remove_last_char();
    void reset_buffer();
    MatchResult check_for_replacement();
};
