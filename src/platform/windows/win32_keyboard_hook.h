#pragma once
// The Windows keyboard hook backend: a low-level keyboard hook (WH_KEYBOARD_LL) on a thread
// of its own with a message loop, a dispatcher thread that runs the handlers (the keyboard
// hook thread of the program), SendInput for typing and RegisterHotKey for the hotkey.
#include <memory>

#include "core/port/keyboard_hook.h"

namespace platform::win32 {

std::shared_ptr<platform::KeyboardHook> create_keyboard_hook();

}  // namespace platform::win32
