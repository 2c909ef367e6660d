#include "core/active_tables.h"

#include <algorithm>
#include <array>
#include <utility>

namespace shortcuts {

namespace {

// What one look-up finds: an entry whose shortcut ends the typed characters.
struct Found {
    std::uint32_t table;
    std::uint32_t entry;
    std::size_t length;
};

// A few found entries on the stack; more (many tables, each with a shortcut that ends the
// characters) spill into the heap.
class FoundList {
public:
    void add(const Found& found) {
        if (size_ < inline_.size())
            inline_[size_] = found;
        else
            spill_.push_back(found);
        ++size_;
    }
    std::size_t size() const { return size_; }
    const Found& operator[](std::size_t i) const {
        return i < inline_.size() ? inline_[i] : spill_[i - inline_.size()];
    }

private:
    std::array<Found, 24> inline_{};
    std::vector<Found> spill_;
    std::size_t size_ = 0;
};

bool has_space(std::u32string_view text) { return text.find(U' ') != std::u32string_view::npos; }

// Types `shortcut` after a word end, character by character, as the key rules do: the entry
// that fires first and after how many of its characters; none when nothing fires.
struct Typed {
    std::optional<Hit> fired;
    std::size_t after = 0;
};

Typed type_alone(const ActiveTables& tables, std::u32string_view shortcut) {
    std::u32string buffer;
    for (std::size_t i = 0; i < shortcut.size(); ++i) {
        buffer.push_back(shortcut[i]);
        if (buffer.size() > SHORTCUT_BUFFER_SIZE)
            buffer.erase(0, buffer.size() - SHORTCUT_BUFFER_SIZE);
        if (std::optional<Hit> hit = tables.find(buffer))
            return {hit, i + 1};
    }
    return {};
}

// What stops `loser` from firing, if anything.
std::optional<Conflict> check(const ActiveTables& tables, const Hit& loser) {
    const ReplacementEntry& entry = tables.entry(loser);
    if (entry.shortcut.empty())
        return std::nullopt;  // it fires at any character: it wins, it never loses
    if (entry.shortcut.size() > SHORTCUT_BUFFER_SIZE || has_space(entry.shortcut))
        return Conflict{Conflict::Kind::never_fires, loser, std::nullopt};
    const Typed typed = type_alone(tables, entry.shortcut);
    if (!typed.fired)
        return Conflict{Conflict::Kind::never_fires, loser, std::nullopt};
    if (*typed.fired == loser)
        return std::nullopt;
    if (typed.after < entry.shortcut.size())
        return Conflict{Conflict::Kind::fires_first, loser, typed.fired};
    const ReplacementEntry& winner = tables.entry(*typed.fired);
    if (winner.shortcut == entry.shortcut && winner.replacement == entry.replacement)
        return std::nullopt;  // either way the same text
    return Conflict{Conflict::Kind::comes_first, loser, typed.fired};
}

std::string quoted(const std::string& shortcut) { return "« " + shortcut + " »"; }

std::string named(const ActiveTables& tables, const Hit& hit) {
    const Table& table = tables.tables()[hit.table];
    const std::string shortcut = quoted(tables.entry(hit).shortcut_utf8);
    return table.origin == Origin::own ? shortcut : shortcut + " (" + table.name + ")";
}

}  // namespace

ActiveTables::ActiveTables(std::vector<Table> tables, const std::vector<std::string>& disabled)
    : tables_(std::move(tables)), disabled_(disabled.begin(), disabled.end()) {
    std::size_t total = 0;
    for (Table& table : tables_) {
        if (!table.entries)
            table.entries = std::make_shared<const ReplacementTable>();
        total += table.entries->size();
    }
    by_shortcut_.reserve(total);
    std::vector<bool> length_seen;
    for (std::size_t t = 0; t < tables_.size(); ++t) {
        const ReplacementTable& entries = *tables_[t].entries;
        for (std::size_t e = 0; e < entries.size(); ++e) {
            const Hit hit{t, e};
            if (!is_active(hit))
                continue;
            const std::u32string& shortcut = entries[e].shortcut;
            std::vector<Slot>& slots = by_shortcut_[shortcut];
            if (!slots.empty() && slots.back().table == t)
                continue;  // a shortcut repeated in one table: its first place counts
            slots.push_back({static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(e)});
            if (length_seen.size() <= shortcut.size())
                length_seen.resize(shortcut.size() + 1, false);
            length_seen[shortcut.size()] = true;
            if (shortcut.empty()) {
                has_empty_ = true;
            } else if (const char32_t last = shortcut.back(); last < 128) {
                ascii_last_[last >> 6] |= std::uint64_t(1) << (last & 63);
            } else {
                other_last_.insert(last);
            }
        }
    }
    for (std::size_t n = 0; n < length_seen.size(); ++n)
        if (length_seen[n])
            lengths_.push_back(n);
}

bool ActiveTables::is_active(const Hit& hit) const {
    return tables_[hit.table].origin == Origin::own || !is_disabled(entry(hit).shortcut_utf8);
}

bool ActiveTables::_may_end_a_shortcut(char32_t last) const {
    if (last < 128)
        return (ascii_last_[last >> 6] >> (last & 63)) & 1;
    return other_last_.count(last) != 0;
}

std::optional<Hit> ActiveTables::find(std::u32string_view typed) const {
    if (!has_empty_ && (typed.empty() || !_may_end_a_shortcut(typed.back())))
        return std::nullopt;  // the common case: a character that ends no shortcut
    FoundList found;
    for (const std::size_t length : lengths_) {
        if (length > typed.size())
            break;
        const auto it = by_shortcut_.find(typed.substr(typed.size() - length));
        if (it == by_shortcut_.end())
            continue;
        for (const Slot& slot : it->second)
            found.add({slot.table, slot.entry, length});
    }
    // Each table offers its first entry; of those, the longest wins, then the first table.
    std::optional<Found> best;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const Found& candidate = found[i];
        bool first_of_its_table = true;
        for (std::size_t j = 0; j < found.size() && first_of_its_table; ++j)
            first_of_its_table =
                found[j].table != candidate.table || found[j].entry >= candidate.entry;
        if (!first_of_its_table)
            continue;
        if (!best || candidate.length > best->length ||
            (candidate.length == best->length && candidate.table < best->table))
            best = candidate;
    }
    if (!best)
        return std::nullopt;
    return Hit{best->table, best->entry};
}

MatchResult ActiveTables::match(std::u32string_view typed) const {
    const std::optional<Hit> hit = find(typed);
    if (!hit)
        return {};
    const ReplacementEntry& e = entry(*hit);
    // The table's name goes with the match (the statistics count per language; the own
    // shortcuts under OWN_TABLE_NAME).
    return MatchResult{static_cast<int>(e.shortcut.size()), e.shortcut_utf8, e.replacement_utf8,
                       tables_[hit->table].name};
}

std::vector<Conflict> find_conflicts(const ActiveTables& tables) {
    std::vector<Conflict> out;
    for (std::size_t t = 0; t < tables.tables().size(); ++t) {
        const std::size_t count = tables.tables()[t].entries->size();
        for (std::size_t e = 0; e < count; ++e) {
            const Hit hit{t, e};
            if (!tables.is_active(hit))
                continue;
            if (std::optional<Conflict> conflict = check(tables, hit))
                out.push_back(*conflict);
        }
    }
    return out;
}

std::vector<Conflict> conflicts_of(const ActiveTables& tables, const Hit& hit) {
    std::vector<Conflict> out;
    if (!tables.is_active(hit))
        return out;
    if (std::optional<Conflict> lost = check(tables, hit))
        out.push_back(*lost);
    // It can only stop a shortcut that holds it.
    const std::u32string& shortcut = tables.entry(hit).shortcut;
    for (std::size_t t = 0; t < tables.tables().size(); ++t) {
        const ReplacementTable& entries = *tables.tables()[t].entries;
        for (std::size_t e = 0; e < entries.size(); ++e) {
            const Hit other{t, e};
            if (other == hit || entries[e].shortcut.find(shortcut) == std::u32string::npos ||
                !tables.is_active(other))
                continue;
            if (std::optional<Conflict> won = check(tables, other); won && won->winner == hit)
                out.push_back(*won);
        }
    }
    return out;
}

std::string describe(const ActiveTables& tables, const Conflict& conflict) {
    const std::string loser = named(tables, conflict.loser);
    const ReplacementEntry& lost = tables.entry(conflict.loser);
    if (conflict.kind == Conflict::Kind::never_fires || !conflict.winner) {
        if (has_space(lost.shortcut))
            return loser + " ne part jamais : une espace termine le mot";
        return loser + " ne part jamais : un raccourci compte " +
               std::to_string(SHORTCUT_BUFFER_SIZE) + " caractères au plus";
    }
    const Hit& hit = *conflict.winner;
    const std::string head = named(tables, hit) + " empêche " + loser;
    if (conflict.kind == Conflict::Kind::fires_first)
        return head + " : il part avant la fin de " + quoted(lost.shortcut_utf8);
    if (hit.table == conflict.loser.table)
        return head + " : il vient avant dans la liste";
    const Table& winner = tables.tables()[hit.table];
    switch (winner.origin) {
        case Origin::own:
            return head + " : vos raccourcis passent en premier";
        case Origin::main:
            return head + " : la langue principale passe en premier";
        case Origin::extra:
            break;
    }
    return head + " : " + winner.name + " vient avant dans vos langues";
}

}  // namespace shortcuts
