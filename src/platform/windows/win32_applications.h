#pragma once
// Applications as the list of excluded applications names them on Windows: the file name of
// the process that owns a window ("mstsc.exe").
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <mutex>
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
