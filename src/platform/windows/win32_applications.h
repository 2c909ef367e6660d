#pragma once
// Applications as the list of excluded applications names them on Windows: the file name of
// the process that owns a window ("mstsc.exe").
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <mutex>
#include <optional>
#include <string>

namespace platform::win32 {

// The file name of the process that owns `window`, UTF-8; empty when there is none or the
// process cannot be asked.
std::string application_of(HWND window);

// The application of the window that was in front before this program's windows: the first
// window of another process in the windows' order from front to back (which is the order in
// which they were last in front), leaving out tool windows and the desktop's own. Empty when
// there is none.
std::string previous_application();

// The integrity level of a process (SECURITY_MANDATORY_MEDIUM_RID for a program the user
// started, HIGH for one started as administrator); no value when its token cannot be read.
std::optional<DWORD> integrity_level_of(HANDLE process);
// Whether the secure desktop has the input (the elevation prompt, the lock screen): this
// program's input reaches nothing there.
bool secure_desktop_has_the_input();

// Whether this program's input reaches the foreground window. Windows drops, without a word,
// input sent to a process of a higher integrity level than the sender's (a program started as
// administrator), and input while the secure desktop has it. The levels are asked of the
// system once per window and process.
class ForegroundReach {
public:
    // Empty when the foreground window can be typed into; else a name for that window
    // (EditResult::window). A process whose level cannot be read counts as within reach.
    std::string out_of_reach();

private:
    std::mutex mutex_;
    HWND window_ = nullptr;
    DWORD process_ = 0;
    bool higher_ = false;
    std::optional<DWORD> own_level_;
};

// The foreground window's application, asked of the system once per window and process.
class ForegroundApplication {
public:
    std::string name();

private:
    std::mutex mutex_;
    HWND window_ = nullptr;
    DWORD process_ = 0;
    std::string name_;
};

}  // namespace platform::win32
