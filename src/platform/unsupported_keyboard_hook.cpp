#include "platform/unsupported_keyboard_hook.h"

#include "base/console.h"

namespace platform {

UnsupportedKeyboardHook::UnsupportedKeyboardHook(const std::string& reason) {
    console::print_line(message(reason));
}

std::string UnsupportedKeyboardHook::message(const std::string& reason) {
    std::string line =
        "[Erreur] Aucun hook clavier global n'est disponible sur ce système : "
        "le remplacement automatique est désactivé.";
    if (!reason.empty())
        line += " (" + reason + ")";
    return line;
}

HookHandle UnsupportedKeyboardHook::subscribe(KeyHandler) {
    std::lock_guard lock(mutex_);
    const HookHandle handle = next_handle_++;
    handles_.insert(handle);
    return handle;
}

void UnsupportedKeyboardHook::unsubscribe(HookHandle handle) {
    std::lock_guard lock(mutex_);
    if (handles_.erase(handle) == 0)
        throw HandleNotFound("keyboard hook handle " + std::to_string(handle) + " not found");
}

void UnsupportedKeyboardHook::send(const std::string&) {}

void UnsupportedKeyboardHook::write(const std::string&) {}

bool UnsupportedKeyboardHook::add_hotkey(const std::string&, std::function<void()>) {
    return false;
}

}  // namespace platform
