#include "core/key_rules.h"

#include <utility>

#include "base/utf8.h"

namespace key_rules {

using Kind = platform::KeyEvent::Kind;

namespace {

void _clear(State& s) {
    s.buffer.clear();
    s.shown.clear();
}

// Drops the last character of the application's text, and with it everything it was
// composed from.
void _drop_last(State& s) {
    while (!s.buffer.empty()) {
        const bool first_part = s.shown.back() != 0;
        s.buffer.pop_back();
        s.shown.pop_back();
        if (first_part)
            return;
    }
}

// Enters a typed character into the buffer (as what it was composed from, when the backend
// says) and matches the buffer: a match empties it and gives the replacement to make.
Job _type(State& s, const platform::KeyEvent& event, const ShortcutTables& tables) {
    const std::u32string shown = utf8::decode(event.name);
    const bool composed = !event.composed_from.empty() && shown.size() == 1;
    const std::u32string parts = composed ? utf8::decode(event.composed_from) : shown;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        s.buffer += parts[i];
        s.shown += composed ? (i == 0 ? shown[0] : U'\0') : parts[i];
    }
    if (s.buffer.size() > SHORTCUT_BUFFER_SIZE) {
        const std::size_t extra = s.buffer.size() - SHORTCUT_BUFFER_SIZE;
        s.buffer.erase(0, extra);
        s.shown.erase(0, extra);
    }
    const MatchResult match = tables.match(s.buffer);
    if (!match.shortcut)
        return {};
    const std::size_t start = s.buffer.size() - static_cast<std::size_t>(match.count);
    if (match.count > 0 && s.shown[start] == 0)
        return {};  // it would begin inside a composed character, which goes whole or not at all
    std::u32string typed;
    for (std::size_t i = start; i < s.shown.size(); ++i)
        if (s.shown[i] != 0)
            typed += s.shown[i];
    _clear(s);
    if (!match.replacement || match.replacement->empty())
        return {};
    return {Job::Kind::replace,  static_cast<int>(typed.size()),
            *match.shortcut,     *match.replacement,
            utf8::encode(typed), match.language};
}

}  // namespace

Outcome apply(State state, const platform::KeyEvent& event, const Settings& settings,
              const ShortcutTables& tables) {
    Outcome out{std::move(state), {}};
    State& s = out.state;
    if (!settings.enabled) {
        s.last.reset();  // keys go by unseen: the next Backspace may not follow the replacement
        return out;
    }
    if (event.kind == Kind::modifier)
        return out;
    // Whatever this press is, it comes right after the last replacement only once.
    const std::optional<Replacement> last = std::exchange(s.last, std::nullopt);
    switch (event.kind) {
        case Kind::backspace:
            if (last && settings.undo_with_backspace && !settings.backend_reports_own_input) {
                // The user's own Backspace has already erased the replacement's last character.
                _clear(s);
                const int left = static_cast<int>(utf8::length(last->replacement)) - 1;
                out.job = {Job::Kind::undo,
                           left,
                           last->shortcut,
                           last->replacement,
                           last->typed.empty() ? last->shortcut : last->typed,
                           last->language};
            } else {
                _drop_last(s);
            }
            return out;
        case Kind::character:
            out.job = _type(s, event, tables);
            return out;
        case Kind::modifier:
            return out;
        case Kind::word_end:
        case Kind::named_key:
        case Kind::chord:
        case Kind::click:
        case Kind::window_change:
            _clear(s);
            return out;
    }
    _clear(s);  // a kind of a later backend
    return out;
}

State replaced(State state, Replacement done) {
    state.last = std::move(done);
    return state;
}

std::optional<std::string> typed_during_wait(const std::deque<platform::KeyEvent>& presses) {
    std::string text;
    for (const platform::KeyEvent& press : presses) {
        if (press.kind == Kind::modifier)
            continue;
        if (press.is_space())
            text += ' ';  // a word ends, but a space is a character too
        else if (press.kind == Kind::character)
            text += press.name;
        else
            return std::nullopt;  // not a plain character: the text stays as typed
    }
    return text;
}

}  // namespace key_rules
