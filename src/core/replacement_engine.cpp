#include "core/replacement_engine.h"

#include <algorithm>

#include "core/language_manager.h"
#include "base/utf8.h"

ReplacementEngine::ReplacementEngine(LanguageManager* manager) : language_manager(manager) {}

MatchResult ReplacementEngine::add_char(char32_t ch) {
    buffer.push_back(ch);
    if (buffer.size() > max_buffer_size)
        buffer.erase(0, buffer.size() - max_buffer_size);
    return check_for_replacement();
}

MatchResult ReplacementEngine::add_char(const std::string& utf8_char) {
    buffer += utf8::decode(utf8_char);
    if (buffer.size() > max_buffer_size)
        buffer.erase(0, buffer.size() - max_buffer_size);
    return check_for_replacement();
}

void ReplacementEngine::remove_last_char() {
    if (!buffer.empty())
        buffer.pop_back();
}

void ReplacementEngine::reset_buffer() { buffer.clear(); }

MatchResult ReplacementEngine::check_for_replacement() {
    const ReplacementTablePtr table =
        language_manager ? language_manager->get_replacements() : ReplacementTablePtr{};
    if (!table)
        return {};
    const std::size_t size = buffer.size();
    const char32_t* const end = buffer.data() + size;
    for (const ReplacementEntry& entry : *table) {
        // Suffix test, cheapest checks first: length, then the last character.
        const std::size_t n = entry.shortcut.size();
        if (n > size)
            continue;
        const char32_t* const shortcut = entry.shortcut.data();
        if (n != 0 && shortcut[n - 1] != end[-1])
            continue;
        if (std::equal(shortcut, shortcut + n, end - n)) {
            buffer.clear();
            return MatchResult{static_cast<int>(entry.shortcut.size()), entry.shortcut_utf8,
                               entry.replacement_utf8};
        }
    }
    return {};
}
