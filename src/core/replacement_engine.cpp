#include "core/replacement_engine.h"

#include <algorithm>

#include "base/utf8.h"

MatchResult match_table(const ReplacementTable& table, std::u32string_view typed) {
    const std::size_t size = typed.size();
    const char32_t* const end = typed.data() + size;
    for (const ReplacementEntry& entry : table) {
        // Suffix test, cheapest checks first: length, then the last character.
        const std::size_t n = entry.shortcut.size();
        if (n > size)
            continue;
        const char32_t* const shortcut = entry.shortcut.data();
        if (n != 0 && shortcut[n - 1] != end[-1])
            continue;
        if (std::equal(shortcut, shortcut + n, end - n))
            return MatchResult{static_cast<int>(n), entry.shortcut_utf8, entry.replacement_utf8};
    }
    return {};
}

namespace {

MatchResult _match_and_clear(std::u32string& buffer, const ShortcutTables* tables) {
    if (!tables)
        return {};
    MatchResult result = tables->match(buffer);
    if (result.shortcut)
        buffer.clear();
    return result;
}

void _append(std::u32string& buffer, std::u32string_view typed) {
    buffer += typed;
    if (buffer.size() > SHORTCUT_BUFFER_SIZE)
        buffer.erase(0, buffer.size() - SHORTCUT_BUFFER_SIZE);
}

}  // namespace

ReplacementEngine::ReplacementEngine(const ShortcutTables* shortcut_tables)
    : tables(shortcut_tables) {}

MatchResult ReplacementEngine::add_char(char32_t ch) {
    _append(buffer, std::u32string_view(&ch, 1));
    return check_for_replacement();
}

MatchResult ReplacementEngine::add_char(const std::string& utf8_char) {
    _append(buffer, utf8::decode(utf8_char));
    return check_for_replacement();
}

void ReplacementEngine::remove_last_char() {
    if (!buffer.empty())
        buffer.pop_back();
}

void ReplacementEngine::reset_buffer() { buffer.clear(); }

MatchResult ReplacementEngine::check_for_replacement() { return _match_and_clear(buffer, tables); }
