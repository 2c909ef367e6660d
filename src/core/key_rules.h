#pragma once
// The key rules: what one key press does to the shortcut buffer, and whether it starts a
// replacement or an undo. A pure function of the state, the press, the settings it reads and
// the shortcut tables in effect: no lock, no thread, no file. The listener keeps the state
// under its lock, feeds it every press and makes the jobs on its typing thread.
//
// One press:
// - with `enabled` off, nothing changes but that the last replacement is forgotten (the keys
//   go by unseen, so the next Backspace may not follow it);
// - a modifier changes nothing (it does not even count as "another press" for the undo);
// - Space, Enter, Tab and Esc end a word, and every other key that types no character, a
//   chord, a click and a change of window break the shortcut being typed: the buffer empties;
// - Backspace drops the last character, or, right after a replacement, with
//   `undo_with_backspace` on and a backend that does not report its own input, starts the undo
//   of that replacement (the buffer empties, so that the shortcut does not fire again at once);
// - a character goes into the buffer (the last five are kept), which is matched: a match
//   empties the buffer and, unless its replacement is empty, starts the replacement. A
//   character the layout composed from a dead key and a letter goes in as those two ("õ" as
//   "~o"), and stays the one character it is in the application: a Backspace drops both, a
//   replacement erases it once, and a shortcut cannot begin at its letter.
// Any press but a modifier ends the time in which a Backspace undoes the last replacement.
#include <deque>
#include <optional>
#include <string>

#include "core/port/keyboard_hook.h"
#include "core/replacement_engine.h"

namespace key_rules {

// A replacement that was typed, as the undo needs it.
struct Replacement {
    std::string shortcut;     // UTF-8, as the table has it
    std::string replacement;  // UTF-8
    // The shortcut as the application showed it ("õe" for "~oe" typed with a dead tilde);
    // empty: the shortcut itself.
    std::string typed;
    std::string language;  // of the table it came from (MatchResult::language)

    bool operator==(const Replacement&) const = default;
};

struct State {
    std::u32string buffer;  // the last typed characters, at most five
    // For each character of `buffer`, the character of the application's text that begins
    // there: the same one, or for a character composed from a dead key and a letter, the
    // composed one at the dead key's place and 0 at the letter's.
    std::u32string shown;
    std::optional<Replacement> last;  // the replacement typed last, until the next press

    bool operator==(const State&) const = default;
};

// What the rules read besides the press.
struct Settings {
    bool enabled = true;                     // the setting `enabled`
    bool undo_with_backspace = true;         // the setting `undo_with_backspace`
    bool backend_reports_own_input = false;  // KeyboardHook::reports_own_input()
};

// What the listener is to do after a press.
struct Job {
    enum class Kind {
        none,
        replace,  // erase `count` characters (the shortcut), type `replacement`
        undo,     // erase `count` characters (what is left of the replacement), type `typed`
    };
    Kind kind = Kind::none;
    int count = 0;  // characters of the application's text
    std::string shortcut;
    std::string replacement;
    std::string typed;     // the shortcut as the application showed it (UTF-8)
    std::string language;  // of the table it came from (MatchResult::language)

    bool operator==(const Job&) const = default;
};

struct Outcome {
    State state;
    Job job;
};

Outcome apply(State state, const platform::KeyEvent& event, const Settings& settings,
              const ShortcutTables& tables);

// The state once the listener has typed `done`: a Backspace that comes next undoes it.
State replaced(State state, Replacement done);

// The presses that came while a job waited reached the application behind the job's last
// key. Its edit erases and types again the characters among them (a Space too), behind the
// job's own text: their text. No value when any other key came meanwhile (a Backspace, Enter,
// an arrow, a chord, a click, another window): the text then stays as typed. Modifiers count
// for nothing.
std::optional<std::string> typed_during_wait(const std::deque<platform::KeyEvent>& presses);

}  // namespace key_rules
