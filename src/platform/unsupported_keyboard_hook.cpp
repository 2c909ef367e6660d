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

HookHandle UnsupportedKeyboardHook::subscribe(KeyHandler handler) {
    return handlers_.add(std::move(handler));
}

void UnsupportedKeyboardHook::unsubscribe(HookHandle handle) { handlers_.remove(handle); }

void UnsupportedKeyboardHook::send(const std::string&) {}

void UnsupportedKeyboardHook::write(const std::string&) {}

HotkeyResult UnsupportedKeyboardHook::add_hotkey(const std::string&, std::function<void()>) {
    return {HotkeyStatus::unavailable, {}};
}

}  // namespace platform
