#pragma once
// Pieces of the Windows keyboard hook that are exercised on their own by the tests.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

namespace platform::win32 {

// dwExtraInfo of every event this backend injects, so that it can tell its own input apart.
inline constexpr ULONG_PTR OWN_INPUT_TAG = 0x4F52564CU;

// Class name of the message-only window that receives power and session notifications.
inline constexpr wchar_t NOTIFY_WINDOW_CLASS[] = L"OrvaLumeKeyboardHookNotify";

// Removes a hook. A handle the system no longer knows (it drops low-level hooks that time
// out) is not an error; any other failure throws std::system_error.
void unhook(HHOOK hook);

// The name of a key that produces no character, by virtual-key code ("space", "right shift",
// "f1", ...); no value for keys that produce characters.
std::optional<std::string> key_name_for_vk(DWORD vk);
// The virtual-key code for such a name; 0 when unknown.
WORD vk_for_key_name(const std::string& name);

// A hotkey combination such as "ctrl+shift+e" as RegisterHotKey modifiers and key.
struct HotkeyCombination {
    UINT modifiers = 0;
    UINT vk = 0;
};
std::optional<HotkeyCombination> parse_hotkey(const std::string& combination);

}  // namespace platform::win32
