#pragma once
// The X11 keyboard hook, along the road of a key:
// - observe (x11/record): the RECORD extension, on a data connection of its own, read by the
//   record thread; handlers are called on that thread;
// - name (x11/keymap): libxkbcommon with the server's keymap and the locale's compose table,
//   so that a key press is named by the character the application shows;
// - type (x11/typist): XTEST on a connection of its own, through the layout's keys and borrowed
//   key codes, and the edits that make a replacement exact under fast typing, each bounded by a
//   watchdog process (x11/edit_watchdog);
// - hotkeys (x11/hotkeys): passive grabs on the record thread's xcb connection;
// - applications (x11/applications): which application has the focus, on a connection of its
//   own, for the list of excluded applications.
//
// The backend's own synthetic presses come back through RECORD; they are recognised and not
// reported to the handlers, so a replacement never feeds itself. A RECORD stream that another
// client ends is opened again, and the notice handler told (BackendNotice::hook_restored).
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/port/keyboard_hook.h"

namespace platform::x11 {

class X11KeyboardHook : public KeyboardHook {
public:
    // Opens the connections to `display_name` (null: $DISPLAY) and starts the record thread;
    // returns once the RECORD stream is live. Throws std::runtime_error with a French reason
    // when the display cannot be opened or lacks RECORD, XTEST or XKB.
    explicit X11KeyboardHook(const char* display_name = nullptr);
    // Stops the record thread, gives every borrowed key code back and releases the grabs.
    ~X11KeyboardHook() override;

    X11KeyboardHook(const X11KeyboardHook&) = delete;
    X11KeyboardHook& operator=(const X11KeyboardHook&) = delete;

    HookHandle subscribe(KeyHandler handler) override;
    void unsubscribe(HookHandle handle) override;
    void send(const std::string& key_name) override;
    void write(const std::string& text) override;
    HotkeyResult add_hotkey(const std::string& combination,
                            std::function<void()> callback) override;
    EditResult begin_edit() override;
    bool can_write(const std::string& text) override;
    EditResult end_edit() override;
    // The class (WM_CLASS) of the focused window: _NET_ACTIVE_WINDOW, else the input focus.
    std::string focused_application() override;
    // The class of the last window that had the focus and is not one of this process's.
    std::string previous_application() override;
    // A RECORD stream that ended behind the program's back is opened again (hook_restored).
    void set_notice_handler(NoticeHandler handler) override;

    // The key codes that currently hold one of the backend's character mappings.
    std::vector<int> borrowed_keycodes() const;
    // Gives every borrowed key code back now. Also done after `restore_delay` without typing,
    // when the last subscriber leaves and when the backend is destroyed.
    void restore_keycodes();
    // How long the pool of mappings outlives the last typing (default ten seconds).
    void set_restore_delay(std::chrono::milliseconds delay);

    // For tests: the resource bases of the RECORD data connection and of the typist's
    // connection (to end them with XKillClient), the edit watchdog's process id.
    unsigned long record_client() const;
    unsigned long typist_client() const;
    int watchdog_pid() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The X11 backend for $DISPLAY, or null (with the French reason in `reason`) when there is no
// display or it lacks what the backend needs.
std::shared_ptr<KeyboardHook> create_keyboard_hook(std::string* reason = nullptr);

}  // namespace platform::x11
