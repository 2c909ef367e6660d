#include "platform/scripted_keyboard_hook.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "base/console.h"
#include "base/thread_name.h"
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
    const HookHandle handle = handlers_.add(std::move(handler));
    std::lock_guard lock(mutex_);
    issued_.push_back(handle);
    return handle;
}

void ScriptedKeyboardHook::unsubscribe(HookHandle handle) { handlers_.remove(handle); }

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

HotkeyResult ScriptedKeyboardHook::add_hotkey(const std::string& combination,
                                              std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    if (hotkey_result_.ok())
        hotkeys_.emplace_back(combination, std::move(callback));
    return hotkey_result_;
}

EditResult ScriptedKeyboardHook::begin_edit() {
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
    EditResult result;
    {
        std::lock_guard lock(mutex_);
        result = {begin_result_, edit_window_};
    }
    if (result.ok())
        _record(Action::Kind::EditBegun, {});
    return result;
}

bool ScriptedKeyboardHook::can_write(const std::string& text) {
    std::lock_guard lock(mutex_);
    return refused_.empty() || text.find(refused_) == std::string::npos;
}

EditResult ScriptedKeyboardHook::end_edit() {
    EditResult result;
    {
        std::lock_guard lock(mutex_);
        result = {end_result_, edit_window_};
    }
    _record(Action::Kind::EditEnded, result.ok() ? "" : "refused");
    return result;
}

void ScriptedKeyboardHook::set_edit_results(EditStatus begin, EditStatus end,
                                            const std::string& window) {
    std::lock_guard lock(mutex_);
    begin_result_ = begin;
    end_result_ = end;
    edit_window_ = window;
}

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

KeyEvent ScriptedKeyboardHook::event_named(const std::string& key_name) {
    using Kind = KeyEvent::Kind;
    static const std::map<std::string, Kind, std::less<>> named = {
        {"shift", Kind::modifier},        {"right shift", Kind::modifier},
        {"ctrl", Kind::modifier},         {"right ctrl", Kind::modifier},
        {"alt", Kind::modifier},          {"right alt", Kind::modifier},
        {"alt gr", Kind::modifier},       {"windows", Kind::modifier},
        {"left windows", Kind::modifier}, {"right windows", Kind::modifier},
        {"caps lock", Kind::modifier},    {"space", Kind::word_end},
        {"enter", Kind::word_end},        {"tab", Kind::word_end},
        {"esc", Kind::word_end},          {"backspace", Kind::backspace},
        {MOUSE_CLICK, Kind::click},       {WINDOW_CHANGE, Kind::window_change},
    };
    if (const auto found = named.find(key_name); found != named.end())
        return {found->second, key_name};
    if (utf8::length(key_name) == 1)
        return {Kind::character, key_name};
    if (const auto equals = key_name.find('=', 1); equals != std::string::npos &&
                                                   equals + 1 < key_name.size() &&
                                                   utf8::length(key_name.substr(0, equals)) == 1)
        return {Kind::character, key_name.substr(0, equals), key_name.substr(equals + 1)};
    if (key_name.find('+') != std::string::npos)
        return {Kind::chord, key_name};
    return {Kind::named_key, key_name};
}

void ScriptedKeyboardHook::press(const std::string& key_name) { press(event_named(key_name)); }

void ScriptedKeyboardHook::press(const KeyEvent& event) {
    _post([this, event] { _deliver(event); });
}

void ScriptedKeyboardHook::press_sequence(const std::vector<std::string>& key_names) {
    std::unique_lock lock(mutex_);
    for (const auto& name : key_names)
        queue_.emplace_back([this, event = event_named(name)] { _deliver(event); });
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

void ScriptedKeyboardHook::set_hotkey_result(HotkeyResult result) {
    std::lock_guard lock(mutex_);
    hotkey_result_ = std::move(result);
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
            out.emplace_back("send:" + a.text);
        else if (a.kind == Action::Kind::Typed)
            out.emplace_back("write:" + a.text);
        else if (with_edits && a.kind == Action::Kind::EditBegun)
            out.emplace_back("begin");
        else if (with_edits && a.kind == Action::Kind::EditEnded)
            out.emplace_back(a.text.empty() ? "end" : a.text);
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

std::size_t ScriptedKeyboardHook::subscriber_count() const { return handlers_.size(); }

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
    threads::set_current_name("orva-scripted");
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
        idle_.notify_all();
    }
    busy_ = false;
    queue_.clear();
    idle_.notify_all();
}

void ScriptedKeyboardHook::_deliver(const KeyEvent& event) {
    _record(Action::Kind::Delivered, event.name);
    handlers_.deliver(event);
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
