#include "core/replacement_engine.h"

#include <string_view>

#include "core/language_manager.h"
#include "core/utf8.h"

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
    const ReplacementTablePtr table = language_manager ? language_manager->get_replacements()
                                                       : ReplacementTablePtr{};
    if (!table)
        return {};
    const std::u32string_view present(buffer);
    for (const ReplacementEntry& entry : *table) {
        if (present.ends_with(entry.shortcut)) {
            buffer.clear();
            return MatchResult{static_cast<int>(entry.shortcut.size()), entry.shortcut_utf8,
                               entry.replacement_utf8};
        }
    }
    return {};
}
