#include "win32_typist.h"

#include "win32_keyboard_hook_internal.h"
#include "win32_text.h"

#include <stdexcept>
#include <utility>

namespace platform::win32 {
namespace {

// The modifier keys as the system has them held, each on its own side.
constexpr WORD MODIFIERS[] = {VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL,
                              VK_LMENU,  VK_RMENU,  VK_LWIN,     VK_RWIN};

// An unassigned virtual-key code: pressed after Alt or the Windows key is put back, so that
// their coming release is not taken for a tap of its own (the menu bar, the Start menu).
constexpr WORD MASK_KEY = 0xE8;

// Keys whose injected presses need KEYEVENTF_EXTENDEDKEY to be the intended key.
bool _is_extended(WORD vk) {
    switch (vk) {
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        case VK_DOWN:
        case VK_DELETE:
        case VK_INSERT:
        case VK_HOME:
        case VK_END:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_RCONTROL:
        case VK_RMENU:
        case VK_LWIN:
        case VK_RWIN:
        case VK_APPS:
        case VK_NUMLOCK:
        case VK_SNAPSHOT:
        case VK_DIVIDE:
            return true;
        default:
            return false;
    }
}

INPUT _unicode_input(wchar_t unit, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wScan = unit;
    input.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
    input.ki.dwExtraInfo = OWN_INPUT_TAG;
    return input;
}

bool _is_single_code_point(const std::wstring& text) {
    if (text.size() == 1)
        return !IS_HIGH_SURROGATE(text[0]) && !IS_LOW_SURROGATE(text[0]);
    return text.size() == 2 && IS_HIGH_SURROGATE(text[0]) && IS_LOW_SURROGATE(text[1]);
}

}  // namespace

INPUT Typist::key_input(WORD vk, bool up, ULONG_PTR tag) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = (up ? KEYEVENTF_KEYUP : 0) | (_is_extended(vk) ? KEYEVENTF_EXTENDEDKEY : 0);
    input.ki.dwExtraInfo = tag;
    return input;
}

void Typist::send_inputs(std::vector<INPUT>& inputs) {
    if (inputs.empty())
        return;
    const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    if (sent != inputs.size())
        throw std::runtime_error(std::string("SendInput : ") + system_message(GetLastError()));
}

void Typist::send(const std::string& key_name) {
    const WORD vk = vk_for_key_name(key_name);
    if (vk == 0) {
        // A single character is typed as such.
        if (_is_single_code_point(from_utf8(key_name))) {
            write(key_name);
            return;
        }
        throw std::invalid_argument("touche inconnue : " + key_name);
    }
    _add({key_input(vk, false, OWN_INPUT_TAG), key_input(vk, true, OWN_INPUT_TAG)});
}

void Typist::write(const std::string& text) {
    const std::wstring wide = from_utf8(text);
    std::vector<INPUT> inputs;
    inputs.reserve(wide.size() * 2);
    for (const wchar_t unit : wide) {
        inputs.push_back(_unicode_input(unit, false));
        inputs.push_back(_unicode_input(unit, true));
    }
    _add(std::move(inputs));
}

void Typist::_add(std::vector<INPUT> inputs) {
    if (batching_)
        batch_.insert(batch_.end(), inputs.begin(), inputs.end());
    else
        send_inputs(inputs);  // no lock held: SendInput runs the hook procedure meanwhile
}

void Typist::begin_batch() {
    batching_ = true;
    batch_.clear();
    released_.clear();
    // Held Ctrl would turn Backspace into "erase a word", held Alt the text into shortcuts.
    for (const WORD vk : MODIFIERS)
        if (GetAsyncKeyState(vk) & 0x8000) {
            released_.push_back(vk);
            batch_.push_back(key_input(vk, true, OWN_INPUT_TAG));
        }
}

std::vector<INPUT> Typist::end_batch() {
    bool masked = false;
    for (const WORD vk : released_) {
        batch_.push_back(key_input(vk, false, OWN_INPUT_TAG));
        if (vk == VK_LMENU || vk == VK_RMENU || vk == VK_LWIN || vk == VK_RWIN)
            masked = true;
    }
    if (masked) {
        batch_.push_back(key_input(MASK_KEY, false, OWN_INPUT_TAG));
        batch_.push_back(key_input(MASK_KEY, true, OWN_INPUT_TAG));
    }
    batching_ = false;
    released_.clear();
    return std::exchange(batch_, {});
}

}  // namespace platform::win32
