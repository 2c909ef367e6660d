#include "core/keyboard_listener.h"

#include <algorithm>
#include <array>
#include <exception>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include <QString>

#include "base/console.h"
#include "base/utf8.h"
#include "core/engine.h"

namespace excluded_apps {

const std::vector<std::string>& default_list() {
    // Where an observing hook does harm: the keys go on to another machine, or a password
    // gets an accent. Windows names are the file names of the programs' processes; Linux
    // names the class (WM_CLASS) of their windows.
    static const std::vector<std::string> names = {
        "mstsc.exe",         // Remote Desktop Connection, part of Windows (System32)
        "vmconnect.exe",     // Hyper-V's Virtual Machine Connection, part of Windows
        "VirtualBoxVM.exe",  // the window of a running VirtualBox machine (VirtualBox 6 on)
        "vmware.exe",        // VMware Workstation
        "vmplayer.exe",      // VMware Workstation Player
        "KeePass.exe",       // KeePass 2, password manager
        "KeePassXC.exe",     // KeePassXC, password manager
        "xfreerdp",          // FreeRDP's X11 client (the class hint its windows carry)
        // KeePassXC on Linux: StartupWMClass "keepassxc" of its desktop entry in Debian 12
        "KeePassXC",
        "org.remmina.Remmina",  // Remmina (StartupWMClass of its desktop entry in Debian 12)
        "TigerVNC Viewer",      // TigerVNC's viewer (WM_CLASS of its windows, Debian 12)
        "Remote-viewer",        // virt-viewer's remote-viewer, SPICE and VNC consoles of VMs
        "VirtualBox Machine",   // the window of a running VirtualBox machine on Linux
    };
    return names;
}

nlohmann::ordered_json default_setting() {
    static const nlohmann::ordered_json setting = to_setting(default_list());
    return setting;
}

namespace {

bool _windows_name(const std::string& name) {
    return QString::fromStdString(name).trimmed().endsWith(QLatin1String(".exe"),
                                                           Qt::CaseInsensitive);
}

}  // namespace

std::vector<std::string> for_this_system(const std::vector<std::string>& names) {
#ifdef _WIN32
    constexpr bool windows = true;
#else
    constexpr bool windows = false;
#endif
    std::vector<std::string> out;
    for (const std::string& name : names)
        if (_windows_name(name) == windows)
            out.push_back(name);
    return out;
}

std::vector<std::string> from_setting(const nlohmann::ordered_json& value) {
    std::vector<std::string> names;
    if (!value.is_array())
        return names;
    if (value == default_setting())
        return for_this_system(default_list());
    for (const auto& entry : value) {
        if (!entry.is_string())
            continue;
        const QString name = QString::fromStdString(entry.get<std::string>()).trimmed();
        if (!name.isEmpty())
            names.push_back(name.toStdString());
    }
    return names;
}

nlohmann::ordered_json to_setting(const std::vector<std::string>& names) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const std::string& name : names)
        list.push_back(name);
    return list;
}

namespace {

QString _folded(const std::string& name) {
    return QString::fromStdString(name).trimmed().toCaseFolded();
}

QString _without_exe(const QString& folded) {
    return folded.endsWith(QLatin1String(".exe")) ? folded.chopped(4) : folded;
}

}  // namespace

bool same_application(const std::string& a, const std::string& b) {
    const QString fa = _folded(a), fb = _folded(b);
    if (fa.isEmpty() || fb.isEmpty())
        return false;
    return fa == fb || _without_exe(fa) == _without_exe(fb);
}

bool contains(const std::vector<std::string>& list, const std::string& application) {
    for (const std::string& name : list)
        if (same_application(name, application))
            return true;
    return false;
}

}  // namespace excluded_apps

namespace {

constexpr std::array<std::string_view, 10> MODIFIER_NAMES = {
    "shift",  "right shift", "ctrl",         "right ctrl", "alt",
    "alt gr", "windows",     "left windows", "caps lock",  "maj"};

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

// Ends an edit however the replacement leaves it: an edit left open would hold the user's
// input back (on X11, the whole server).
class _EditGuard {
public:
    explicit _EditGuard(platform::KeyboardHook& keyboard) : keyboard_(&keyboard) {}
    ~_EditGuard() { end(); }
    void end() {
        if (keyboard_)
            std::exchange(keyboard_, nullptr)->end_edit();
    }

private:
    platform::KeyboardHook* keyboard_;
};

}  // namespace

KeyboardListener::KeyboardListener(OrvaLumeEngine* owner,
                                   std::shared_ptr<platform::KeyboardHook> keyboard)
    : engine(owner),
      keyboard_(keyboard ? std::move(keyboard) : std::make_shared<_SilentKeyboardHook>()),
      undo_callback_(std::make_unique<ReplacementCallback>()),
      typing_thread_([this] { _typing_thread_main(); }) {}

KeyboardListener::~KeyboardListener() {
    try {
        stop();
    } catch (...) {
    }
    {
        std::lock_guard lock(mutex_);
        quitting_ = true;
    }
    changed_.notify_all();
    if (typing_thread_.joinable())
        typing_thread_.join();
}

void KeyboardListener::start() {
    if (is_running)
        return;
    {
        std::lock_guard lock(mutex_);
        subscribed_ = true;
    }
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
    // No press reaches the handler any more. A replacement under way runs to its end (the
    // members it uses must outlive it; the presses held behind it still count for it); what
    // was held for after it is dropped.
    std::unique_lock lock(mutex_);
    subscribed_ = false;
    if (std::this_thread::get_id() != typing_thread_.get_id())
        changed_.wait(lock, [this] { return !job_; });
    held_.clear();
    last_.reset();  // what is typed while stopped is not seen: no undo across it
}

void KeyboardListener::on_key_press(const platform::KeyEvent& event) {
    std::lock_guard lock(mutex_);
    if (job_ || !held_.empty()) {
        held_.push_back(event.name);
        return;
    }
    _handle(event.name);
}

bool KeyboardListener::wait_idle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return !job_ && held_.empty(); });
}

void KeyboardListener::_handle(const std::string& name) {
    if (!engine->config->get_bool("enabled", true)) {
        last_.reset();  // keys go by unseen: the next Backspace may not follow the replacement
        return;
    }

    ReplacementEngine& buffer = *engine->replacement_engine;
    if (is_one_of(MODIFIER_NAMES, name))
        return;
    // Whatever this press is, it comes right after the last replacement only once.
    const std::optional<_Done> last = std::exchange(last_, std::nullopt);
    if (is_one_of(WORD_ENDING_NAMES, name)) {
        buffer.reset_buffer();
        return;
    }
    if (name == "backspace") {
        if (last && engine->config->get_bool("undo_with_backspace", true) &&
            !keyboard_->reports_own_input()) {
            buffer.reset_buffer();
            const int left = static_cast<int>(utf8::length(last->replacement)) - 1;
            job_ = _Job{_Job::Kind::undo, left, last->shortcut, last->replacement,
                        std::chrono::steady_clock::now()};
            changed_.notify_all();
            return;
        }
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
    job_ = _Job{_Job::Kind::replace, result.count, *result.shortcut, *result.replacement,
                std::chrono::steady_clock::now()};
    changed_.notify_all();
}

void KeyboardListener::_typing_thread_main() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return quitting_ || (job_ && !replacing_); });
        if (quitting_)
            return;
        const _Job job = *job_;
        replacing_ = true;
        lock.unlock();
        try {
            if (job.kind == _Job::Kind::undo)
                _undo(job);
            else
                _replace(job);
        } catch (const std::exception& error) {
            console::print_line(std::string("[Erreur] Remplacement interrompu : ") + error.what());
        } catch (...) {
            console::print_line("[Erreur] Remplacement interrompu.");
        }
        lock.lock();
        replacing_ = false;
        job_.reset();
        _drain_held();
        changed_.notify_all();
    }
}

void KeyboardListener::_replace(const _Job& job) {
    // Asked before the wait, so that the look-up takes none of it; a change of window after it
    // arrives as a press and abandons the replacement.
    if (_in_excluded_application())
        return;  // the shortcut stays as typed
    if (!_wait_and_edit(job, job.replacement,
                        "[Avertissement] Un remplacement ne peut pas être tapé en entier : le "
                        "raccourci est laissé tel quel."))
        return;
    {
        std::lock_guard lock(mutex_);
        last_ = _Done{job.shortcut, job.replacement};  // the presses held meanwhile come next
    }
    engine->on_replacement_callback(job.shortcut, job.replacement);  // absent: no call
}

void KeyboardListener::_undo(const _Job& job) {
    if (_wait_and_edit(job, job.shortcut,
                       "[Avertissement] Un raccourci ne peut pas être retapé : le remplacement est "
                       "laissé tel quel."))
        (*undo_callback_)(job.shortcut, job.replacement);  // absent: no call
}

bool KeyboardListener::_wait_and_edit(const _Job& job, const std::string& text,
                                      const char* refused_line) {
    std::this_thread::sleep_until(job.matched_at + REPLACEMENT_DELAY);
    platform::KeyboardHook& keyboard = *keyboard_;
    if (!keyboard.begin_edit())
        return false;  // no exact edit possible now: the text stays as typed
    _EditGuard edit(keyboard);
    return _erase_and_type(job.count, text, refused_line);
}

bool KeyboardListener::_erase_and_type(int count, const std::string& text,
                                       const char* refused_line) {
    platform::KeyboardHook& keyboard = *keyboard_;
    // Everything typed since the job's last key has been delivered (and held) by now.
    std::vector<std::string> typed_since;
    {
        std::lock_guard lock(mutex_);
        for (const std::string& name : held_) {
            if (is_one_of(MODIFIER_NAMES, name) || name.empty())
                continue;
            if (name == "space") {
                typed_since.push_back(" ");  // a word ends, but a space is a character too
                continue;
            }
            if (utf8::length(name) != 1)
                return false;  // not a plain character: the text stays as typed
            typed_since.push_back(name);
        }
    }
    std::string whole = text;
    for (const std::string& c : typed_since)
        whole += c;
    if (!keyboard.can_write(whole)) {
        console::print_line(refused_line);
        return false;
    }
    const std::size_t erase = static_cast<std::size_t>(std::max(count, 0)) + typed_since.size();
    for (std::size_t i = 0; i < erase; ++i)
        keyboard.send("backspace");
    keyboard.write(whole);
    return true;
}

bool KeyboardListener::_in_excluded_application() {
    const std::vector<std::string> excluded = excluded_apps::from_setting(
        engine->config->get("excluded_apps", excluded_apps::default_setting()));
    if (excluded.empty())
        return false;
    return excluded_apps::contains(excluded, keyboard_->focused_application());
}

void KeyboardListener::_drain_held() {
    if (!subscribed_)
        held_.clear();  // stopped meanwhile
    while (!job_ && !held_.empty()) {
        const std::string name = std::move(held_.front());
        held_.pop_front();
        try {
            _handle(name);
        } catch (const std::exception& error) {
            console::print_line(std::string("[Erreur] Traitement d'une touche : ") + error.what());
        }
    }
}
