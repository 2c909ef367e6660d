#pragma once
// The shortcut tables in effect and the one rule that matches them, with what follows from the
// rule: which shortcuts stop others from firing. The matcher, the checks of the "Mes
// raccourcis" dialog and the conflict lines of the languages window all come from here, so
// that what the windows say is what the matcher does.
//
// The tables, in their order: the user's own shortcuts, the main language (`language`), then
// the extra languages (`extra_languages`) in theirs. For the characters typed last:
// - each table offers its first entry, in the table's order, whose shortcut ends them (first
//   fit, as with one table alone); the user's own table is kept longest shortcut first;
// - of what the tables offer, the longest shortcut wins (it ends with the shorter ones);
//   between shortcuts of the same length (the same shortcut in two tables), the table that
//   comes first wins.
// A shortcut of `disabled_shortcuts` fires in no language table: it is left out of them as if
// it were not there. With one table, this is first fit in that table, exactly.
//
// Immutable once built, and safe to share between threads: the language manager builds a new
// one for every change and swaps it in whole.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/replacement_engine.h"

namespace shortcuts {

enum class Origin {
    own,    // the user's own shortcuts (`custom_shortcuts`)
    main,   // the main language
    extra,  // an extra language
};

struct Table {
    std::string name;  // the language's name; the own table's is OWN_TABLE_NAME
    Origin origin = Origin::main;
    bool personal = false;        // a language file of the user's own folder
    ReplacementTablePtr entries;  // in matching order; never null once built
};

inline constexpr const char* OWN_TABLE_NAME = "Mes raccourcis";

// An entry of the active tables: the table's position and the entry's position in it.
struct Hit {
    std::size_t table = 0;
    std::size_t entry = 0;
    bool operator==(const Hit&) const = default;
};

class ActiveTables final : public ShortcutTables {
public:
    ActiveTables() = default;
    // `disabled`: shortcuts (UTF-8) left out of every language table.
    ActiveTables(std::vector<Table> tables, const std::vector<std::string>& disabled);

    const std::vector<Table>& tables() const { return tables_; }
    const ReplacementEntry& entry(const Hit& hit) const {
        return (*tables_[hit.table].entries)[hit.entry];
    }
    // Whether `shortcut` (UTF-8) is switched off in the language tables.
    bool is_disabled(const std::string& shortcut) const { return disabled_.count(shortcut) != 0; }
    // Whether the entry takes part in matching (not switched off).
    bool is_active(const Hit& hit) const;

    // The entry that fires when the characters typed last are `typed`; none when no shortcut
    // ends them.
    std::optional<Hit> find(std::u32string_view typed) const;
    MatchResult match(std::u32string_view typed) const override;

private:
    struct Slot {
        std::uint32_t table;
        std::uint32_t entry;
    };
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::u32string_view text) const {
            return std::hash<std::u32string_view>{}(text);
        }
    };
    struct Equal {
        using is_transparent = void;
        bool operator()(std::u32string_view a, std::u32string_view b) const { return a == b; }
    };
    bool _may_end_a_shortcut(char32_t last) const;

    std::vector<Table> tables_;
    std::unordered_set<std::string> disabled_;
    // Every shortcut that takes part, with where it is (one slot per table that has it, in the
    // tables' order).
    std::unordered_map<std::u32string, std::vector<Slot>, Hash, Equal> by_shortcut_;
    std::vector<std::size_t> lengths_;      // the lengths of those shortcuts, each once, ascending
    std::uint64_t ascii_last_[2] = {0, 0};  // the last characters below 128 of the shortcuts
    std::unordered_set<char32_t> other_last_;  // and the others
    bool has_empty_ = false;                   // an empty shortcut (it ends everything)
};

// What stops a shortcut from firing, when it is typed on its own after a word end.
struct Conflict {
    enum class Kind {
        fires_first,  // `winner` fires while `loser` is being typed, before its end
        comes_first,  // at `loser`'s last character, `winner` fires instead (the same
                      // shortcut in a table that comes first, or a shorter one that ends it
                      // and comes first in the same table)
        never_fires,  // `loser` cannot be typed: longer than the buffer, or holding a space
    };
    Kind kind = Kind::fires_first;
    Hit loser;
    std::optional<Hit> winner;  // absent for never_fires
    bool operator==(const Conflict&) const = default;
};

// Every conflict of the active tables, in the order of the losers (table by table, entry by
// entry). The same shortcut with the same replacement in two tables is none (either typing
// gives the same text).
std::vector<Conflict> find_conflicts(const ActiveTables& tables);
// The conflicts in which `hit` wins or loses.
std::vector<Conflict> conflicts_of(const ActiveTables& tables, const Hit& hit);
// One line, in French, in the words of the rule: "« '' » (Allemand) empêche « ''a »
// (Portugais) : il part avant la fin de « ''a »". The user's own shortcuts are named without
// their table.
std::string describe(const ActiveTables& tables, const Conflict& conflict);

}  // namespace shortcuts
