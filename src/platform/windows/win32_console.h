#pragma once
// Standard output of the Windows program, which is built for the GUI subsystem (no console
// window of its own). Plain C++ interface; the Win32 side lives in win32_console.cpp.

namespace platform::win32 {

// Makes the C runtime's stdout and stderr reach the right place, before anything is printed:
// - redirected to a file or a pipe (by a script, a test suite, a service manager): that
//   file or pipe, as inherited;
// - started from a console without redirection: the parent's console (AttachConsole), with
//   its output code page set to UTF-8 for the program's lifetime (the previous code page comes
//   back when the process exits normally);
// - started from Explorer or the Start menu: nowhere, and no console window opens.
// Calling it again does nothing.
void attach_console();

}  // namespace platform::win32
