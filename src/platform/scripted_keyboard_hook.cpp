#include "platform/scripted_keyboard_hook.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "base/console.h"
#include "base/utf8.h"

namespace platform {

namespace {

// Splits UTF-8 text into its characters (one code point each, as UTF-8).
std::vector<std::string> split_utf8(const std::string& text) {
    std::vector<std::string> out;
    for (char32_t cp : utf8::decode(text))
        out.push_back(utf8::encode(std::u32string(1, cp)));
    return out;
}

}  // namespace

ScriptedKeyboardHook::ScriptedKeyboardHook() : thread_([this] { _run(); }) {}

ScriptedKeyboardHook::~ScriptedKeyboardHook() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

HookHandle ScriptedKeyboardHook::subscribe(KeyHandler handler) {
    std::lock_guard lock(mutex_);
    const HookHandle handle = next_handle_++;
    handlers_.emplace(handle, std::move(handler));
    issued_.push_back(handle);
    return handle;
}

void ScriptedKeyboardHook::unsubscribe(HookHandle handle) {
    std::unique_lock lock(mutex_);
    if (handlers_.erase(handle) == 0)
        throw HandleNotFound("keyboard hook handle " + std::to_string(handle) + " not found");
    // A delivery under way may still be calling the handler: wait for it to return.
    if (std::this_thread::get_id() != thread_.get_id() && busy_) {
        const std::uint64_t running = tasks_done_;
        idle_.wait(lock, [&] { return !busy_ || tasks_done_ != running || stopping_; });
    }
}

void ScriptedKeyboardHook::send(const std::string& key_name) {
    bool echo = false;
    {
        std::lock_guard lock(mutex_);
        actions_.push_back({Action::Kind::Sent, key_name, Clock::now()});
        echo = echo_;
    }
    if (echo)
        press(key_name);
}

void ScriptedKeyboardHook::write(const std::string& text) {
    bool echo = false;
    {
        std::lock_guard lock(mutex_);
        actions_.push_back({Action::Kind::Typed, text, Clock::now()});
        echo = echo_;
    }
    if (echo)
        press_sequence(split_utf8(text));
}

bool ScriptedKeyboardHook::add_hotkey(const std::string& combination,
                                      std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    if (!hotkey_available_)
        return false;
    hotkeys_.emplace_back(combination, std::move(callback));
    return true;
}

bool ScriptedKeyboardHook::begin_edit() {
    if (std::this_thread::get_id() != thread_.get_id()) {
        // Everything queued so far is delivered before the marker runs.
        std::unique_lock lock(mutex_);
        bool reached = false;
        queue_.emplace_back([this, &reached] {
            std::lock_guard guard(mutex_);
            reached = true;
        });
        wake_.notify_all();
        idle_.wait(lock, [&] { return reached || stopping_; });
    }
    _record(Action::Kind::EditBegun, {});
    return true;
}

bool ScriptedKeyboardHook::can_write(const std::string& text) {
    std::lock_guard lock(mutex_);
    return refused_.empty() || text.find(refused_) == std::string::npos;
}

void ScriptedKeyboardHook::end_edit() { _record(Action::Kind::EditEnded, {}); }

bool ScriptedKeyboardHook::is_available() const {
    std::lock_guard lock(mutex_);
    return available_;
}

bool ScriptedKeyboardHook::reports_own_input() const {
    std::lock_guard lock(mutex_);
    return echo_;
}

std::string ScriptedKeyboardHook::focused_application() {
    std::lock_guard lock(mutex_);
    ++application_queries_;
    return focused_application_;
}

std::string ScriptedKeyboardHook::previous_application() {
    std::lock_guard lock(mutex_);
    return previous_application_;
}

void ScriptedKeyboardHook::set_available(bool available) {
    std::lock_guard lock(mutex_);
    available_ = available;
}

void ScriptedKeyboardHook::set_focused_application(const std::string& name) {
    std::lock_guard lock(mutex_);
    focused_application_ = name;
}

void ScriptedKeyboardHook::set_previous_application(const std::string& name) {
    std::lock_guard lock(mutex_);
    previous_application_ = name;
}

std::size_t ScriptedKeyboardHook::application_queries() const {
    std::lock_guard lock(mutex_);
    return application_queries_;
}

void ScriptedKeyboardHook::refuse_character(const std::string& character) {
    std::lock_guard lock(mutex_);
    refused_ = character;
}

void ScriptedKeyboardHook::press(const std::string& key_name) {
    _post([this, key_name] { _deliver(key_name); });
}

void ScriptedKeyboardHook::press_sequence(const std::vector<std::string>& key_names) {
    std::unique_lock lock(mutex_);
    for (const auto& name : key_names)
        queue_.emplace_back([this, name] { _deliver(name); });
    lock.unlock();
    wake_.notify_all();
}

bool ScriptedKeyboardHook::trigger_hotkey(const std::string& combination) {
    const std::string wanted = _normalize_combination(combination);
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [combo, callback] : hotkeys_)
            if (_normalize_combination(combo) == wanted)
                callbacks.push_back(callback);
    }
    if (callbacks.empty())
        return false;
    _post([this, callbacks, combination] {
        _record(Action::Kind::Hotkey, combination);
        for (const auto& callback : callbacks)
            callback();
    });
    return true;
}

bool ScriptedKeyboardHook::wait_idle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, timeout, [this] { return queue_.empty() && !busy_; });
}

void ScriptedKeyboardHook::set_echo(bool on) {
    std::lock_guard lock(mutex_);
    echo_ = on;
}

void ScriptedKeyboardHook::set_hotkey_available(bool available) {
    std::lock_guard lock(mutex_);
    hotkey_available_ = available;
}

std::vector<ScriptedKeyboardHook::Action> ScriptedKeyboardHook::actions() const {
    std::lock_guard lock(mutex_);
    return actions_;
}

std::vector<std::string> ScriptedKeyboardHook::sent_keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& a : actions_)
        if (a.kind == Action::Kind::Sent)
            out.push_back(a.text);
    return out;
}

std::vector<std::string> ScriptedKeyboardHook::typed_texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& a : actions_)
        if (a.kind == Action::Kind::Typed)
            out.push_back(a.text);
    return out;
}

std::vector<std::string> ScriptedKeyboardHook::output_log(bool with_edits) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& a : actions_) {
        if (a.kind == Action::Kind::Sent)
            out.push_back("send:" + a.text);
        else if (a.kind == Action::Kind::Typed)
            out.push_back("write:" + a.text);
        else if (with_edits && a.kind == Action::Kind::EditBegun)
            out.push_back("begin");
        else if (with_edits && a.kind == Action::Kind::EditEnded)
            out.push_back("end");
    }
    return out;
}

std::vector<std::string> ScriptedKeyboardHook::hotkeys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& entry : hotkeys_)
        out.push_back(entry.first);
    return out;
}

std::size_t ScriptedKeyboardHook::subscriber_count() const {
    std::lock_guard lock(mutex_);
    return handlers_.size();
}

std::vector<HookHandle> ScriptedKeyboardHook::handles_issued() const {
    std::lock_guard lock(mutex_);
    return issued_;
}

std::vector<std::string> ScriptedKeyboardHook::errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

void ScriptedKeyboardHook::clear_record() {
    std::lock_guard lock(mutex_);
    actions_.clear();
    errors_.clear();
}

void ScriptedKeyboardHook::_post(Task task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    wake_.notify_all();
}

void ScriptedKeyboardHook::_run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_)
            break;
        Task task = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        try {
            task();
        } catch (const std::exception& e) {
            console::print_line(std::string("[Erreur] Clavier : ") + e.what());
            std::lock_guard guard(mutex_);
            errors_.emplace_back(e.what());
        } catch (...) {
            console::print_line("[Erreur] Clavier : exception inconnue");
            std::lock_guard guard(mutex_);
            errors_.emplace_back("unknown exception");
        }
        lock.lock();
        busy_ = false;
        ++tasks_done_;
        idle_.notify_all();
    }
    busy_ = false;
    queue_.clear();
    idle_.notify_all();
}

void ScriptedKeyboardHook::_deliver(const std::string& key_name) {
    std::vector<KeyHandler> handlers;
    {
        std::lock_guard lock(mutex_);
        actions_.push_back({Action::Kind::Delivered, key_name, Clock::now()});
        for (const auto& entry : handlers_)
            handlers.push_back(entry.second);
    }
    const KeyEvent event{key_name};
    for (const auto& handler : handlers)
        handler(event);
}

void ScriptedKeyboardHook::_record(Action::Kind kind, const std::string& text) {
    std::lock_guard lock(mutex_);
    actions_.push_back({kind, text, Clock::now()});
}

std::string ScriptedKeyboardHook::_normalize_combination(const std::string& combination) {
    std::string out;
    for (char c : combination)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace platform
