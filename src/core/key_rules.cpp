#include "core/key_rules.h"

#include <utility>

#include "base/utf8.h"

namespace key_rules {

using Kind = platform::KeyEvent::Kind;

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
                s.buffer.clear();
                const int left = static_cast<int>(utf8::length(last->replacement)) - 1;
                out.job = {Job::Kind::undo, left, last->shortcut, last->replacement};
            } else if (!s.buffer.empty()) {
                s.buffer.pop_back();
            }
            return out;
        case Kind::character: {
            const MatchResult match = type_into(s.buffer, utf8::decode(event.name), tables);
            if (match.replacement && !match.replacement->empty())
                out.job = {Job::Kind::replace, match.count, *match.shortcut, *match.replacement};
            return out;
        }
        case Kind::modifier:
            return out;
        case Kind::word_end:
        case Kind::named_key:
        case Kind::chord:
        case Kind::click:
        case Kind::window_change:
            s.buffer.clear();
            return out;
    }
    s.buffer.clear();  // a kind of a later backend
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
