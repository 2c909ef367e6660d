#pragma once
// Dead keys for the Windows backend: what the application shows when a dead key is followed by
// another key, and what that character was composed from.
//
// A keyboard layout composes a dead key with the next character from its own table (the
// layout file's dead-key table, as the system reads it): "^" then "a" is "â" on the German
// layout, "^" then "s" is no character there, so the application gets "^" and "s". ToUnicodeEx
// with the flag that leaves the system's dead-key state alone (the application's composition
// must not be disturbed) only says that a key is dead; the backend then asks the layout's table
// itself. Where the table cannot be read (wine has no layout files), Unicode's composition
// stands in, as wine itself composes.
//
// Under wine the X input method composes before Windows programs see the keys: the letter
// arrives as a key of its own (VK_NONAME) that gives the composed character; its parts are
// found by decomposing it.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/port/keyboard_hook.h"

namespace platform::win32 {

// One entry of a layout's dead-key table: `dead` then `base` gives `composed`.
struct DeadKeyEntry {
    wchar_t dead = 0;
    wchar_t base = 0;
    wchar_t composed = 0;
    bool chained = false;  // `composed` is a dead key of its own (waits for a further key)

    bool operator==(const DeadKeyEntry&) const = default;
};
using DeadKeyTable = std::vector<DeadKeyEntry>;

// The dead-key table of the layout file at `path` (KbdLayerDescriptor); no value when it
// cannot be loaded or has no such export.
std::optional<DeadKeyTable> read_dead_key_table(const std::wstring& path);
// The layout file of a keyboard layout ("KBDGR.DLL"), as the registry lists it; empty for an
// input method or a layout the registry does not list.
std::wstring layout_file_of(HKL layout);

// What a layout makes of a dead key and the next character.
class DeadKeyComposer {
public:
    // A layout's table by its handle, read once; layouts whose table cannot be read compose
    // as Unicode does.
    std::optional<DeadKeyEntry> compose(HKL layout, wchar_t dead, wchar_t base);

    // The characters the application gets for `text` (what ToUnicodeEx gave for the key that
    // followed the dead key `dead`) on `layout`, as key presses: the composed character, with
    // what it was composed from; or the dead key's character, then `text`, when the layout
    // composes nothing of them. `chained` is set to the next pending dead key, when the
    // composition is one. Space after a dead key is the dead key's character alone.
    std::vector<KeyEvent> after_dead_key(HKL layout, wchar_t dead, const std::wstring& text,
                                         wchar_t& chained);

    // The table of `layout` given by the caller instead of the one the registry names; no
    // value: none can be read (tests).
    void set_table(HKL layout, std::optional<DeadKeyTable> table) {
        tables_[layout] = std::move(table);
    }

private:
    std::map<HKL, std::optional<DeadKeyTable>> tables_;
};

// A character an input method composed and typed whole (wine's VK_NONAME): with the dead key's
// character and the letter it decomposes into ("õ" from "~o"), when it is a letter with one
// accent a dead key gives.
KeyEvent input_method_character(const std::wstring& text);

// The combining mark a dead key's character stands for (U+0302 for "^"); 0 for none.
wchar_t combining_mark(wchar_t dead);

}  // namespace platform::win32
