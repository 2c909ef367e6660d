// The one place that chooses the keyboard hook backend.
#include <memory>

#include "core/port/keyboard_hook.h"
#include "platform/unsupported_keyboard_hook.h"

#if defined(_WIN32)
#include "platform/windows/win32_keyboard_hook.h"
#elif defined(ORVALUME_HAVE_X11)
#include "platform/x11/x11_keyboard_hook.h"
#endif

namespace platform {

std::shared_ptr<KeyboardHook> create_keyboard_hook() {
#if defined(_WIN32)
    return win32::create_keyboard_hook();
#else
    std::string reason;
#if defined(ORVALUME_HAVE_X11)
    if (auto hook = x11::create_keyboard_hook(&reason))
        return hook;
#else
    reason = "aucune prise en charge de X11 dans cette version";
#endif
    return std::make_shared<UnsupportedKeyboardHook>(reason);
#endif
}

}  // namespace platform
