#pragma once
// The shell shortcut in the current user's Startup folder, written and removed with the
// Windows Shell and COM. Failures are thrown as std::runtime_error whose text is the system's
// message (UTF-8); the caller prints it.
#include <string>

namespace platform::win32 {

// The current user's Startup folder (SHGetFolderPathW with CSIDL_STARTUP, current path).
std::wstring startup_folder();

// Writes a shell link at `link_path` whose target is `target`, started with `arguments` (the
// command line after the program's name, as the link holds it) in `working_dir`; an existing
// file of that name is overwritten. Initialises COM on the calling thread (single-threaded
// apartment) and leaves it initialised.
void write_shortcut(const std::wstring& link_path, const std::wstring& target,
                    const std::wstring& working_dir, const std::wstring& arguments = {});

struct ShortcutInfo {
    std::wstring target;
    std::wstring working_dir;
    std::wstring arguments;
};

// Reads back the target path, working directory and arguments of the shell link at
// `link_path`.
ShortcutInfo read_shortcut(const std::wstring& link_path);

// Deletes the file at `link_path` if there is one and makes sure it is really gone. Returns
// whether a file was deleted (false when there was nothing).
bool remove_shortcut(const std::wstring& link_path);

}  // namespace platform::win32
