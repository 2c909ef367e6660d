#include "core/keyboard_listener.h"

#include <array>
#include <chrono>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

#include "core/engine.h"
#include "core/utf8.h"

namespace {

constexpr std::array<std::string_view, 10> MODIFIER_NAMES = {
    "shift", "right shift", "ctrl", "right ctrl", "alt",
    "alt gr", "windows", "left windows", "caps lock", "maj"};

constexpr std::array<std::string_view, 4> WORD_ENDING_NAMES = {"space", "enter", "tab", "esc"};

constexpr auto REPLACEMENT_DELAY = std::chrono::milliseconds(20);

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::string_view candidate : names)
        if (candidate == name)
            return true;
    return false;
}

// Stands in when the engine is built without a keyboard hook: it accepts subscriptions and
// never reports a key press; sending and typing go nowhere.
class _SilentKeyboardHook : public platform::KeyboardHook {
public:
    platform::HookHandle subscribe(platform::KeyHandler) override {
        std::lock_guard lock(mutex_);
        const platform::HookHandle handle = ++last_;
        handles_.insert(handle);
        return handle;
    }
    void unsubscribe(platform::HookHandle handle) override {
        std::lock_guard lock(mutex_);
        if (handles_.erase(handle) == 0)
            throw platform::HandleNotFound("unknown hook handle");
    }
    void send(const std::string&) override {}
    void write(const std::string&) override {}
    bool add_hotkey(const std::string&, std::function<void()>) override { return true; }

private:
    std::mutex mutex_;
    platform::HookHandle last_ = 0;
    std::set<platform::HookHandle> handles_;
};

}  // namespace

KeyboardListener::KeyboardListener(OrvaLumeEngine* owner,
                                   std::shared_ptr<platform::KeyboardHook> keyboard)
    : engine(owner),
      keyboard_(keyboard ? std::move(keyboard) : std::make_shared<_SilentKeyboardHook>()) {}

void KeyboardListener::start() {
    if (is_running)
        return;
    hook = keyboard_->subscribe([this](const platform::KeyEvent& event) { on_key_press(event); });
    is_running = true;
}

void KeyboardListener::stop() {
    if (!is_running || !hook)
        return;
    try {
        keyboard_->unsubscribe(*hook);
    } catch (const platform::HandleNotFound&) {
        // The hook already forgot this subscription: it is ended either way.
    }
    hook.reset();
    is_running = false;
}

void KeyboardListener::on_key_press(const platform::KeyEvent& event) {
    if (!engine->config->get_bool("enabled", true))
        return;

    const std::string& name = event.name;
    ReplacementEngine& buffer = *engine->replacement_engine;

    if (is_one_of(MODIFIER_NAMES, name))
        return;
    if (is_one_of(WORD_ENDING_NAMES, name)) {
        buffer.reset_buffer();
        return;
    }
    if (name == "backspace") {
        buffer.remove_last_char();
        return;
    }
    if (utf8::length(name) > 1) {
        buffer.reset_buffer();
        return;
    }

    const MatchResult result = buffer.add_char(name);
    if (!result.replacement || result.replacement->empty())
        return;

    std::this_thread::sleep_for(REPLACEMENT_DELAY);
    for (int i = 0; i < result.count; ++i)
        keyboard_->send("backspace");
    keyboard_->write(*result.replacement);
    engine->on_replacement_callback(*result.shortcut, *result.replacement);  // absent: no call
}
