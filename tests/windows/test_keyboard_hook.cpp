// The Windows keyboard hook backend against the real input system: events injected with
// SendInput, a real EDIT control, RegisterHotKey.
#include "win32_keyboard_hook.h"
#include "win32_keyboard_hook_internal.h"
#include "win32_text.h"

#include "import_swap.h"

#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace platform::win32;
using namespace std::chrono_literals;

namespace {

constexpr auto TIMEOUT = 5s;

// Input as another program would inject it (no tag of the backend).
INPUT key(WORD vk, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

void press(std::vector<INPUT>& inputs, WORD vk) {
    inputs.push_back(key(vk, false));
    inputs.push_back(key(vk, true));
}

// A key pressed and released while the modifiers are held, released in the reverse order.
std::vector<INPUT> chord(const std::vector<WORD>& modifiers, WORD vk) {
    std::vector<INPUT> inputs;
    for (const WORD m : modifiers)
        inputs.push_back(key(m, false));
    press(inputs, vk);
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m)
        inputs.push_back(key(*m, true));
    return inputs;
}

void type_unicode(std::vector<INPUT>& inputs, const std::wstring& text) {
    for (const wchar_t unit : text)
        for (const bool up : {false, true}) {
            INPUT input{};
            input.type = INPUT_KEYBOARD;
            input.ki.wScan = unit;
            input.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
            inputs.push_back(input);
        }
}

void inject(std::vector<INPUT> inputs) {
    ASSERT_EQ(SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)),
              inputs.size());
}

// Collects the key names a handler receives, for the test thread to wait on.
class Recorder {
public:
    void add(const std::string& name) {
        {
            const std::lock_guard lock(mutex_);
            names_.push_back(name);
            thread_ = GetCurrentThreadId();
        }
        changed_.notify_all();
    }

    // Waits until `name` has arrived (or the time-out) and returns everything received.
    std::vector<std::string> until(const std::string& name) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, TIMEOUT, [&] {
            return std::find(names_.begin(), names_.end(), name) != names_.end();
        });
        return names_;
    }

    std::vector<std::string> names() {
        const std::lock_guard lock(mutex_);
        return names_;
    }

    // The thread of the latest call.
    DWORD thread() {
        const std::lock_guard lock(mutex_);
        return thread_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> names_;
    DWORD thread_ = 0;
};

class KeyboardHook : public ::testing::Test {
protected:
    void SetUp() override {
        hook_ = create_keyboard_hook();
        ASSERT_TRUE(hook_);
        handle_ = hook_->subscribe([this](const platform::KeyEvent& e) { recorder_.add(e.name); });
    }

    std::shared_ptr<platform::KeyboardHook> hook_;
    platform::HookHandle handle_ = 0;
    Recorder recorder_;
};

// F24 ends a sequence: everything injected before it has been handled once it arrives.
void end_marker(std::vector<INPUT>& inputs) { press(inputs, VK_F24); }

TEST_F(KeyboardHook, ReportsInjectedBackspaceAndUnicodeText) {
    std::vector<INPUT> inputs;
    press(inputs, VK_BACK);
    type_unicode(inputs, L"é\U0001F600ß");
    end_marker(inputs);
    inject(inputs);
    EXPECT_EQ(recorder_.until("f24"),
              (std::vector<std::string>{"backspace", "é", "\U0001F600", "ß", "f24"}));
}

TEST_F(KeyboardHook, NamesKeysAndAppliesItsOwnModifierState) {
    std::vector<INPUT> inputs;
    inputs.push_back(key(VK_LSHIFT, false));
    press(inputs, 'A');
    press(inputs, '1');
    inputs.push_back(key(VK_LSHIFT, true));
    press(inputs, 'A');
    press(inputs, VK_RSHIFT);
    press(inputs, VK_OEM_7);
    press(inputs, VK_SPACE);
    press(inputs, VK_RETURN);
    press(inputs, VK_TAB);
    press(inputs, VK_ESCAPE);
    press(inputs, VK_F1);
    end_marker(inputs);
    inject(inputs);
    EXPECT_EQ(recorder_.until("f24"),
              (std::vector<std::string>{"shift", "A", "!", "a", "right shift", "'", "space",
                                        "enter", "tab", "esc", "f1", "f24"}));
}

TEST_F(KeyboardHook, EachPressComesWithItsKind) {
    using Kind = platform::KeyEvent::Kind;
    std::mutex mutex;
    std::vector<std::pair<std::string, Kind>> got;
    Recorder arrived;
    const auto kinds = hook_->subscribe([&](const platform::KeyEvent& e) {
        {
            const std::lock_guard lock(mutex);
            got.emplace_back(e.name, e.kind);
        }
        arrived.add(e.name);
    });
    std::vector<INPUT> inputs;
    for (const WORD vk :
         {WORD('A'), WORD(VK_RSHIFT), WORD(VK_RWIN), WORD(VK_CAPITAL), WORD(VK_SPACE),
          WORD(VK_RETURN), WORD(VK_BACK), WORD(VK_LEFT), WORD(VK_NUMLOCK)})
        press(inputs, vk);
    const std::vector<INPUT> ctrl_c = chord({VK_LCONTROL}, 'C');
    inputs.insert(inputs.end(), ctrl_c.begin(), ctrl_c.end());
    for (const DWORD flag : {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP}) {
        INPUT click{};
        click.type = INPUT_MOUSE;
        click.mi.dwFlags = flag;
        inputs.push_back(click);
    }
    end_marker(inputs);
    inject(inputs);
    arrived.until("f24");
    hook_->unsubscribe(kinds);
    // Caps Lock and Num Lock pressed once more: the toggles are as they were.
    inject({key(VK_CAPITAL, false), key(VK_CAPITAL, true), key(VK_NUMLOCK, false),
            key(VK_NUMLOCK, true)});
    const std::lock_guard lock(mutex);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, Kind>>{
                       {"a", Kind::character},
                       {"right shift", Kind::modifier},
                       {"windows", Kind::modifier},
                       {"caps lock", Kind::modifier},
                       {"space", Kind::word_end},
                       {"enter", Kind::word_end},
                       {"backspace", Kind::backspace},
                       {"left", Kind::named_key},
                       {"num lock", Kind::named_key},
                       {"ctrl", Kind::modifier},
                       {"ctrl+c", Kind::chord},
                       {platform::MOUSE_CLICK, Kind::click},
                       {"f24", Kind::named_key},
                   }));
}

TEST_F(KeyboardHook, KeysHeldWithCtrlAltOrWindowsAreChordsNotCharacters) {
    // An application's shortcut types nothing: it must never complete (or begin) a shortcut.
    std::vector<INPUT> inputs;
    for (auto part :
         {chord({VK_LCONTROL}, 'A'), chord({VK_LCONTROL, VK_LSHIFT}, 'E'), chord({VK_LMENU}, 'A'),
          chord({VK_LWIN}, 'E'), chord({VK_LCONTROL}, VK_BACK), chord({VK_LCONTROL}, VK_OEM_COMMA)})
        inputs.insert(inputs.end(), part.begin(), part.end());
    end_marker(inputs);
    inject(inputs);
    EXPECT_EQ(recorder_.until("f24"),
              (std::vector<std::string>{"ctrl", "ctrl+a", "ctrl", "shift", "ctrl+e", "alt", "alt+a",
                                        "left windows", "windows+e", "ctrl", "ctrl+backspace",
                                        "ctrl", "ctrl+,", "f24"}));
}

TEST_F(KeyboardHook, AClickIsReported) {
    std::vector<INPUT> inputs;
    press(inputs, 'Q');
    for (const DWORD flag : {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP}) {
        INPUT click{};
        click.type = INPUT_MOUSE;
        click.mi.dwFlags = flag;
        inputs.push_back(click);
    }
    press(inputs, 'W');
    end_marker(inputs);
    inject(inputs);
    EXPECT_EQ(recorder_.until("f24"),
              (std::vector<std::string>{"q", platform::MOUSE_CLICK, "w", "f24"}));
}

TEST_F(KeyboardHook, OwnSentKeysAndTextAreNotReportedBack) {
    hook_->send("backspace");
    hook_->write("x\U0001F600");
    std::vector<INPUT> inputs;
    end_marker(inputs);
    inject(inputs);
    EXPECT_EQ(recorder_.until("f24"), std::vector<std::string>{"f24"});
}

TEST_F(KeyboardHook, UnknownNamesAndInvalidTextAreRefused) {
    EXPECT_THROW(hook_->send("no such key"), std::invalid_argument);
    EXPECT_THROW(hook_->write("\xC3"), std::invalid_argument);
}

TEST_F(KeyboardHook, AFailingHandlerCostsOneLineAndTheNextPressesStillArrive) {
    const auto failing = hook_->subscribe([](const platform::KeyEvent& e) {
        if (e.name == "q")
            throw std::runtime_error("échec voulu");
    });
    testing::internal::CaptureStdout();
    std::vector<INPUT> inputs;
    press(inputs, 'Q');
    end_marker(inputs);
    inject(inputs);
    const auto names = recorder_.until("f24");
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(names, (std::vector<std::string>{"q", "f24"}));
    EXPECT_EQ(output, "[Erreur] Traitement d'une touche : échec voulu\n");
    hook_->unsubscribe(failing);
}

TEST_F(KeyboardHook, UnsubscribedHandlerIsNoLongerCalledAndASecondUnsubscribeThrows) {
    Recorder second;
    const auto other = hook_->subscribe([&](const platform::KeyEvent& e) { second.add(e.name); });
    hook_->unsubscribe(handle_);
    EXPECT_THROW(hook_->unsubscribe(handle_), platform::HandleNotFound);
    std::vector<INPUT> inputs;
    press(inputs, 'Q');
    end_marker(inputs);
    inject(inputs);
    EXPECT_EQ(second.until("f24"), (std::vector<std::string>{"q", "f24"}));
    // The first handler saw nothing: for each press it would have run before the second.
    EXPECT_TRUE(recorder_.names().empty());
    hook_->unsubscribe(other);
}

TEST_F(KeyboardHook, HookIsReplacedAfterResumeAndUnlock) {
    const HWND window = FindWindowExW(HWND_MESSAGE, nullptr, NOTIFY_WINDOW_CLASS, nullptr);
    ASSERT_NE(window, nullptr);
    SendMessageW(window, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
    SendMessageW(window, WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, 0);
    std::vector<INPUT> inputs;
    press(inputs, 'Z');
    end_marker(inputs);
    inject(inputs);
    // Still reported, and once: the old hook is gone.
    EXPECT_EQ(recorder_.until("f24"), (std::vector<std::string>{"z", "f24"}));
}

// The descriptions of this process's threads, as a debugger shows them.
std::vector<std::string> thread_descriptions() {
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    const auto get_description = reinterpret_cast<GetDescription>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    std::vector<std::string> names;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (!get_description || snapshot == INVALID_HANDLE_VALUE)
        return names;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != GetCurrentProcessId())
            continue;
        const HANDLE thread =
            OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
        PWSTR description = nullptr;
        if (thread && SUCCEEDED(get_description(thread, &description)) && description) {
            names.push_back(to_utf8(description));
            LocalFree(description);
        }
        if (thread)
            CloseHandle(thread);
    }
    CloseHandle(snapshot);
    return names;
}

TEST_F(KeyboardHook, ItsThreadsCarryTheirNames) {
    // Each names itself as it starts.
    for (const char* name : {"orva-win-hook", "orva-win-dispatch"}) {
        const auto deadline = std::chrono::steady_clock::now() + TIMEOUT;
        std::vector<std::string> names = thread_descriptions();
        while (std::find(names.begin(), names.end(), name) == names.end() &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
            names = thread_descriptions();
        }
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
}

LRESULT CALLBACK pass_through(int code, WPARAM wparam, LPARAM lparam) {
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

TEST(Unhook, AHandleTheSystemNoLongerKnowsIsIgnored) {
    const HHOOK hook =
        SetWindowsHookExW(WH_KEYBOARD_LL, pass_through, GetModuleHandleW(nullptr), 0);
    ASSERT_NE(hook, nullptr);
    EXPECT_NO_THROW(unhook(hook));
    EXPECT_NO_THROW(unhook(hook));
}

// Hotkeys: a second hotkey is the barrier; WM_HOTKEY messages arrive in order, so when it has
// fired every earlier combination has been handled.
TEST_F(KeyboardHook, HotkeyFiresForCtrlShiftEAndNotForCtrlE) {
    std::mutex mutex;
    std::condition_variable changed;
    int fired_e = 0;
    int barriers = 0;
    DWORD callback_thread = 0;
    ASSERT_TRUE(hook_
                    ->add_hotkey("ctrl+shift+e",
                                 [&] {
                                     const std::lock_guard lock(mutex);
                                     ++fired_e;
                                     callback_thread = GetCurrentThreadId();
                                 })
                    .ok());
    ASSERT_TRUE(hook_
                    ->add_hotkey("ctrl+shift+f12",
                                 [&] {
                                     {
                                         const std::lock_guard lock(mutex);
                                         ++barriers;
                                     }
                                     changed.notify_all();
                                 })
                    .ok());
    auto fired_after = [&](std::vector<WORD> modifiers, WORD vk) {
        inject(chord(modifiers, vk));
        const int expected = [&] {
            const std::lock_guard lock(mutex);
            return barriers + 1;
        }();
        inject(chord({VK_LCONTROL, VK_LSHIFT}, VK_F12));
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, TIMEOUT, [&] { return barriers == expected; }));
        return fired_e;
    };

    EXPECT_EQ(fired_after({VK_LCONTROL, VK_LSHIFT}, 'E'), 1);
    EXPECT_EQ(fired_after({VK_LCONTROL}, 'E'), 1);
    EXPECT_EQ(fired_after({VK_LSHIFT}, 'E'), 1);
    // The callback runs on the thread that runs the key handlers, not on the caller's.
    recorder_.until("f12");
    const std::lock_guard lock(mutex);
    EXPECT_NE(callback_thread, GetCurrentThreadId());
    EXPECT_EQ(callback_thread, recorder_.thread());
}

TEST_F(KeyboardHook, HotkeyThatCannotBeRegisteredIsReportedNotPrinted) {
    // The core tells the user, from what the backend reports.
    ASSERT_TRUE(hook_->add_hotkey("ctrl+alt+f11", [] {}).ok());
    auto other = create_keyboard_hook();
    testing::internal::CaptureStdout();
    const platform::HotkeyResult taken = other->add_hotkey("ctrl+alt+f11", [] {});
    const platform::HotkeyResult invalid = other->add_hotkey("ctrl+shift+", [] {});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(taken.status, platform::HotkeyStatus::taken);
    EXPECT_FALSE(taken.reason.empty());  // the system's own words
    EXPECT_EQ(invalid.status, platform::HotkeyStatus::invalid);
}

TEST(ParseHotkey, TextToModifiersAndKey) {
    struct Row {
        const char* text;
        UINT modifiers;
        UINT vk;
    };
    for (const Row& row :
         {Row{"ctrl+shift+e", MOD_CONTROL | MOD_SHIFT, 'E'},
          Row{"Ctrl + Shift + E", MOD_CONTROL | MOD_SHIFT, 'E'}, Row{"ctrl+e", MOD_CONTROL, 'E'},
          Row{"alt+windows+f5", MOD_ALT | MOD_WIN, VK_F5},
          Row{"shift+space", MOD_SHIFT, VK_SPACE}}) {
        const auto parsed = parse_hotkey(row.text);
        ASSERT_TRUE(parsed) << row.text;
        EXPECT_EQ(parsed->modifiers, row.modifiers) << row.text;
        EXPECT_EQ(parsed->vk, row.vk) << row.text;
    }
    for (const char* bad : {"", "ctrl+shift", "ctrl+e+f", "hyper+e", "ctrl+f25"})
        EXPECT_FALSE(parse_hotkey(bad)) << bad;
}

// A window with an EDIT control that has the keyboard focus, pumped by the test thread.
class EditWindow {
public:
    EditWindow() {
        window_ =
            CreateWindowExW(0, L"STATIC", L"OrvaLume test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                            400, 120, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        edit_ = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 5, 5, 380,
                                30, window_, nullptr, GetModuleHandleW(nullptr), nullptr);
        // Taking the foreground from another program's window is not immediate under wine, and
        // not always granted at the first asking: asked again until the edit has the focus.
        auto asked = std::chrono::steady_clock::time_point{};
        pump_until(
            [this, &asked] {
                if (GetFocus() == edit_)
                    return true;
                if (std::chrono::steady_clock::now() - asked > 200ms) {
                    asked = std::chrono::steady_clock::now();
                    if (GetForegroundWindow() != window_)
                        SetForegroundWindow(window_);
                    SetFocus(edit_);
                }
                return false;
            },
            3000ms);
        pump_until([] { return false; }, 100ms);
    }
    ~EditWindow() { DestroyWindow(window_); }

    bool ready() const { return window_ && edit_ && GetFocus() == edit_; }

    std::string text() const {
        wchar_t buffer[256] = {};
        SendMessageW(edit_, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(buffer));
        return to_utf8(buffer);
    }

    // Runs the message loop until `done` or the time-out; returns `done()`.
    template <class Done>
    static bool pump_until(Done done, std::chrono::milliseconds limit = TIMEOUT) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
        return done();
    }

private:
    HWND window_ = nullptr;
    HWND edit_ = nullptr;
};

// Runs an edit on a thread of its own, as the listener does, while the test thread pumps the
// edit control's messages.
TEST_F(KeyboardHook, AnotherWindowInFrontIsReported) {
    EditWindow first;
    ASSERT_TRUE(first.ready());
    inject({key('Q', false), key('Q', true)});
    EXPECT_TRUE(first.pump_until([&] { return first.text() == "q"; })) << first.text();
    EditWindow second;  // takes the foreground
    ASSERT_TRUE(second.ready());
    inject({key('W', false), key('W', true)});
    EXPECT_TRUE(second.pump_until([&] { return second.text() == "w"; })) << second.text();
    auto names = recorder_.until("w");
    names.erase(names.begin(), std::find(names.begin(), names.end(), "q"));
    EXPECT_EQ(names, (std::vector<std::string>{"q", platform::WINDOW_CHANGE, "w"}));
}

// Notepad started and asked to the foreground; ended with the test at the latest.
class Notepad {
public:
    Notepad() {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        wchar_t command[] = L"notepad.exe";
        if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &process_))
            return;
        EditWindow::pump_until([&] {
            window_ = FindWindowW(L"Notepad", nullptr);
            return window_ != nullptr;
        });
        if (window_ != nullptr)
            SetForegroundWindow(window_);
    }
    ~Notepad() {
        end();
        if (process_.hProcess != nullptr) {
            CloseHandle(process_.hThread);
            CloseHandle(process_.hProcess);
        }
    }
    Notepad(const Notepad&) = delete;
    Notepad& operator=(const Notepad&) = delete;

    HWND window() const { return window_; }
    void end() {
        if (process_.hProcess == nullptr)
            return;
        TerminateProcess(process_.hProcess, 0);
        WaitForSingleObject(process_.hProcess, 5000);
    }

private:
    PROCESS_INFORMATION process_{};
    HWND window_ = nullptr;
};

TEST_F(KeyboardHook, TheApplicationsAreNamedByTheirProgramFiles) {
    // Another program in front first: it is "the application used before" once ours is.
    Notepad notepad;
    ASSERT_NE(notepad.window(), nullptr);
    EXPECT_TRUE(EditWindow::pump_until([&] {
        return hook_->focused_application() == "notepad.exe";
    })) << hook_->focused_application();
    EXPECT_TRUE(EditWindow::pump_until([&] {
        return hook_->previous_application() == "notepad.exe";
    })) << hook_->previous_application();

    EditWindow ours;
    ASSERT_TRUE(ours.ready());
    EXPECT_TRUE(EditWindow::pump_until([&] {
        return hook_->focused_application() == "test_win32_keyboard_hook.exe";
    })) << hook_->focused_application();
    EXPECT_EQ(hook_->previous_application(), "notepad.exe");
}

class Edit {
public:
    explicit Edit(std::function<void()> body)
        : thread_([body = std::move(body), this] {
              body();
              done_ = true;
          }) {}
    ~Edit() { thread_.join(); }
    bool done() const { return done_; }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// An apostrophe and "a" typed into the window, as the user would before a replacement.
void type_a_shortcut_into(EditWindow& window) {
    ASSERT_TRUE(window.ready());
    std::vector<INPUT> inputs;
    press(inputs, VK_OEM_7);
    press(inputs, 'A');
    inject(inputs);
    ASSERT_TRUE(window.pump_until([&] { return window.text() == "'a"; })) << window.text();
}

TEST_F(KeyboardHook, AnEditArrivesInTheFocusedEditControl) {
    EditWindow window;
    type_a_shortcut_into(window);
    {
        Edit edit([&] {
            ASSERT_TRUE(hook_->begin_edit().ok());
            EXPECT_TRUE(hook_->can_write("á"));
            hook_->send("backspace");
            hook_->send("backspace");
            hook_->write("á");
            EXPECT_TRUE(hook_->end_edit().ok());
        });
        EXPECT_TRUE(window.pump_until([&] { return edit.done() && window.text() == "á"; }))
            << window.text();
    }
    // Characters the layout has no key for, one beyond U+FFFF, outside an edit.
    hook_->write("œ€\U0001D11E");
    EXPECT_TRUE(window.pump_until([&] { return window.text() == "áœ€\U0001D11E"; }))
        << window.text();
    // Only the test's own two presses were reported, never the backend's.
    EXPECT_EQ(recorder_.until("a"), (std::vector<std::string>{"'", "a"}));
}

// Replaces the "'a" of `window` with "á" in an edit during which the user types `keys`:
// they are held back while it is under way. Returns what end_edit() reported, once the
// field shows `expected`.
platform::EditResult replace_while_typing(platform::KeyboardHook& hook, EditWindow& window,
                                          const std::vector<WORD>& keys,
                                          const std::string& expected) {
    std::atomic<bool> begun{false}, typed{false};
    platform::EditResult ended;
    Edit edit([&] {
        ASSERT_TRUE(hook.begin_edit().ok());
        begun = true;
        while (!typed)
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(50ms);
        hook.send("backspace");
        hook.send("backspace");
        hook.write("á");
        ended = hook.end_edit();
    });
    EXPECT_TRUE(window.pump_until([&] { return begun.load(); }));
    std::vector<INPUT> more;
    for (const WORD vk : keys)
        press(more, vk);
    inject(more);
    typed = true;
    // Held back: the field does not show them before the edit.
    window.pump_until([] { return false; }, 30ms);
    EXPECT_EQ(window.text(), "'a");
    EXPECT_TRUE(window.pump_until([&] { return edit.done() && window.text() == expected; }))
        << window.text();
    return ended;
}

TEST_F(KeyboardHook, KeysTypedDuringAnEditLandBehindIt) {
    EditWindow window;
    type_a_shortcut_into(window);
    EXPECT_TRUE(replace_while_typing(*hook_, window, {'X', 'Y'}, "áxy").ok());
    // And they reach the handlers, after the edit, in order.
    EXPECT_EQ(recorder_.until("y"), (std::vector<std::string>{"'", "a", "x", "y"}));
}

// Plays a system that refuses the backend's own input as a whole, as Windows does for the
// window of a program run as administrator (wine never refuses): SendInput, as this program
// imports it, answers 0 for a call that holds an event with the backend's tag, and passes
// every other call on.
class RefusedOwnInput {
public:
    RefusedOwnInput() : swap_("user32.dll", "SendInput", &RefusedOwnInput::_refusing, &real_) {}
    bool active() const { return swap_.active(); }

private:
    using SendInputFunction = UINT(WINAPI*)(UINT, LPINPUT, int);

    static UINT WINAPI _refusing(UINT count, LPINPUT inputs, int size) {
        for (UINT i = 0; i < count; ++i)
            if (inputs[i].type == INPUT_KEYBOARD && inputs[i].ki.dwExtraInfo == OWN_INPUT_TAG) {
                SetLastError(ERROR_ACCESS_DENIED);
                return 0;
            }
        return real_(count, inputs, size);
    }

    ImportSwap<SendInputFunction> swap_;
    static inline SendInputFunction real_ = nullptr;
};

TEST_F(KeyboardHook, AnEditTheSystemRefusesIsReportedAndTheUsersKeysStillArrive) {
    EditWindow window;
    type_a_shortcut_into(window);
    platform::EditResult ended;
    {
        RefusedOwnInput refusing;
        ASSERT_TRUE(refusing.active());
        testing::internal::CaptureStdout();
        // The user's key is let through on its own; the text is as the user left it.
        ended = replace_while_typing(*hook_, window, {'X'}, "'ax");
        // The backend reports; it tells the user nothing itself (the core does).
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(ended.status, platform::EditStatus::refused);
        EXPECT_EQ(recorder_.until("x"), (std::vector<std::string>{"'", "a", "x"}));
    }
    // Once the system takes the input again, the next edit is typed.
    {
        Edit edit([&] {
            ASSERT_TRUE(hook_->begin_edit().ok());
            hook_->write("!");
            ended = hook_->end_edit();
        });
        EXPECT_TRUE(window.pump_until([&] { return edit.done() && window.text() == "'ax!"; }))
            << window.text();
    }
    EXPECT_TRUE(ended.ok());
}

// Plays a program started as administrator in front: GetTokenInformation, as this program
// imports it, reports the high integrity level for the token of every other process, and the
// medium one for this program's own (wine has no integrity levels to speak of).
class ElevatedOthers {
public:
    ElevatedOthers() {
        HANDLE token = nullptr;
        if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            own_ = _token_id(token, GetTokenInformation);
            CloseHandle(token);
        }
        swap_ = std::make_unique<ImportSwap<Function>>("advapi32.dll", "GetTokenInformation",
                                                       &ElevatedOthers::_reporting, &real_);
    }
    bool active() const { return swap_->active() && own_ != 0; }

private:
    using Function = BOOL(WINAPI*)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);

    static std::uint64_t _token_id(HANDLE token, Function get) {
        TOKEN_STATISTICS statistics{};
        DWORD size = 0;
        if (!get(token, TokenStatistics, &statistics, sizeof statistics, &size))
            return 0;
        return (std::uint64_t(std::uint32_t(statistics.TokenId.HighPart)) << 32) |
               statistics.TokenId.LowPart;
    }

    static BOOL WINAPI _reporting(HANDLE token, TOKEN_INFORMATION_CLASS kind, LPVOID out,
                                  DWORD size, PDWORD needed) {
        if (kind != TokenIntegrityLevel)
            return real_(token, kind, out, size, needed);
        const DWORD level = _token_id(token, real_) == own_ ? SECURITY_MANDATORY_MEDIUM_RID
                                                            : SECURITY_MANDATORY_HIGH_RID;
        const DWORD total = sizeof(TOKEN_MANDATORY_LABEL) + GetSidLengthRequired(1);
        *needed = total;
        if (!out || size < total) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        auto* label = static_cast<TOKEN_MANDATORY_LABEL*>(out);
        const PSID sid = static_cast<BYTE*>(out) + sizeof(TOKEN_MANDATORY_LABEL);
        SID_IDENTIFIER_AUTHORITY mandatory = SECURITY_MANDATORY_LABEL_AUTHORITY;
        InitializeSid(sid, &mandatory, 1);
        *GetSidSubAuthority(sid, 0) = level;
        label->Label.Sid = sid;
        label->Label.Attributes = SE_GROUP_INTEGRITY;
        return TRUE;
    }

    static inline std::uint64_t own_ = 0;
    static inline Function real_ = nullptr;
    std::unique_ptr<ImportSwap<Function>> swap_;
};

// Plays the secure desktop having the input: OpenInputDesktop refuses this program.
HDESK WINAPI refused_input_desktop(DWORD, BOOL, ACCESS_MASK) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
}

TEST_F(KeyboardHook, NoEditIsMadeIntoAProgramStartedAsAdministratorNorOnTheSecureDesktop) {
    Notepad notepad;
    ASSERT_NE(notepad.window(), nullptr);
    ASSERT_TRUE(EditWindow::pump_until([&] { return GetForegroundWindow() == notepad.window(); }));
    {
        ElevatedOthers elevated;
        ASSERT_TRUE(elevated.active());
        testing::internal::CaptureStdout();
        const platform::EditResult first = hook_->begin_edit();
        EXPECT_EQ(first.status, platform::EditStatus::out_of_reach);
        EXPECT_FALSE(first.window.empty());
        // The same window is named the same; nothing was begun that needs ending.
        EXPECT_EQ(hook_->begin_edit().window, first.window);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // the core tells the user

        // This program's own window is within reach: the edit is made. (Notepad ends first:
        // under wine a window of its own does not always get the foreground back from it.)
        notepad.end();
        EditWindow ours;
        type_a_shortcut_into(ours);
        Edit edit([&] {
            ASSERT_TRUE(hook_->begin_edit().ok());
            hook_->send("backspace");
            hook_->send("backspace");
            hook_->write("á");
            EXPECT_TRUE(hook_->end_edit().ok());
        });
        EXPECT_TRUE(ours.pump_until([&] { return edit.done() && ours.text() == "á"; }))
            << ours.text();
    }
    {
        ImportSwap<decltype(&refused_input_desktop)> secure("user32.dll", "OpenInputDesktop",
                                                            &refused_input_desktop);
        ASSERT_TRUE(secure.active());
        const platform::EditResult result = hook_->begin_edit();
        EXPECT_EQ(result.status, platform::EditStatus::out_of_reach);
        EXPECT_EQ(result.window, "secure desktop");
    }
}

// Keeps the low-level keyboard hook the backend installs, so that the test can remove it behind
// the backend's back, as Windows does with a hook that took too long (and wine when another
// program with such a hook ends): SetWindowsHookExW, as this program imports it, records it.
class InstalledHooks {
public:
    InstalledHooks()
        : swap_("user32.dll", "SetWindowsHookExW", &InstalledHooks::_recording, &real_) {}
    bool active() const { return swap_.active(); }
    HHOOK keyboard() const { return keyboard_.load(); }

private:
    using Function = HHOOK(WINAPI*)(int, HOOKPROC, HINSTANCE, DWORD);

    static HHOOK WINAPI _recording(int kind, HOOKPROC procedure, HINSTANCE module, DWORD thread) {
        const HHOOK hook = real_(kind, procedure, module, thread);
        if (kind == WH_KEYBOARD_LL)
            keyboard_ = hook;
        return hook;
    }

    static inline Function real_ = nullptr;
    static inline std::atomic<HHOOK> keyboard_{nullptr};
    ImportSwap<Function> swap_;
};

TEST(Watchdog, AHookRemovedBehindTheBackendsBackIsPutBackAndReplacementsWorkAgain) {
    InstalledHooks installed;
    ASSERT_TRUE(installed.active());
    auto hook = create_keyboard_hook();
    std::mutex mutex;
    std::vector<platform::BackendNotice::Kind> notices;
    hook->set_notice_handler([&](const platform::BackendNotice& notice) {
        const std::lock_guard lock(mutex);
        notices.push_back(notice.kind);
    });
    const auto told = [&] {
        const std::lock_guard lock(mutex);
        return notices;
    };
    Recorder recorder;
    hook->subscribe([&](const platform::KeyEvent& e) { recorder.add(e.name); });
    const HHOOK first = installed.keyboard();
    ASSERT_NE(first, nullptr);

    // Keys and the mouse moving, all seen: the watchdog keeps quiet.
    INPUT move{};
    move.type = INPUT_MOUSE;
    move.mi.dx = 5;
    move.mi.dy = 5;
    move.mi.dwFlags = MOUSEEVENTF_MOVE;
    inject({key('Q', false), key('Q', true), move});
    EditWindow::pump_until([] { return false; }, 2500ms);
    inject({key(VK_F24, false), key(VK_F24, true)});
    EXPECT_EQ(recorder.until("f24"), (std::vector<std::string>{"q", "f24"}));
    EXPECT_TRUE(told().empty());

    // Removed behind its back: the next keys go unseen, until the watchdog puts it back.
    EditWindow::pump_until([] { return false; }, 100ms);
    ASSERT_TRUE(UnhookWindowsHookEx(first));
    inject({key('W', false), key('W', true)});
    const auto removed = std::chrono::steady_clock::now();
    EXPECT_TRUE(EditWindow::pump_until([&] { return !told().empty(); }, 2000ms))
        << "not put back within two seconds";
    const auto restored = std::chrono::steady_clock::now() - removed;
    EXPECT_EQ(told(), std::vector{platform::BackendNotice::Kind::hook_restored});
    EXPECT_NE(installed.keyboard(), first);
    std::printf("[figure] hook put back %lld ms after the first key it missed\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(restored).count()));

    // And a replacement works again: its keys are seen, the edit reaches the field.
    EditWindow window;
    type_a_shortcut_into(window);
    {
        Edit edit([&] {
            ASSERT_TRUE(hook->begin_edit().ok());
            hook->send("backspace");
            hook->send("backspace");
            hook->write("á");
            EXPECT_TRUE(hook->end_edit().ok());
        });
        EXPECT_TRUE(window.pump_until([&] { return edit.done() && window.text() == "á"; }))
            << window.text();
    }
    auto names = recorder.until("a");
    EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()),
              (std::vector<std::string>{"'", "a"}));
    EXPECT_EQ(std::count(names.begin(), names.end(), "w"), 0);  // the one it missed
    EXPECT_EQ(told().size(), 1u);                               // one line's worth
}

TEST_F(KeyboardHook, ModifiersHeldDuringAnEditAreReleasedForItAndPutBack) {
    EditWindow window;
    ASSERT_TRUE(window.ready());
    inject({key('B', false), key('B', true), key(VK_LCONTROL, false)});
    ASSERT_TRUE(window.pump_until([&] { return window.text() == "b"; })) << window.text();
    {
        // Ctrl still held: Backspace and the text must not become Ctrl+Backspace and chords.
        Edit edit([&] {
            ASSERT_TRUE(hook_->begin_edit().ok());
            hook_->send("backspace");
            hook_->write("é");
            EXPECT_TRUE(hook_->end_edit().ok());
        });
        EXPECT_TRUE(window.pump_until([&] { return edit.done() && window.text() == "é"; }))
            << window.text();
    }
    EXPECT_TRUE(GetAsyncKeyState(VK_LCONTROL) & 0x8000);  // still down, as the user holds it
    inject({key(VK_LCONTROL, true)});
    EXPECT_TRUE(window.pump_until([] { return !(GetAsyncKeyState(VK_LCONTROL) & 0x8000); }));

    // Ctrl let go during the edit: up once the edit is through.
    inject({key(VK_LCONTROL, false)});
    ASSERT_TRUE(window.pump_until([] { return (GetAsyncKeyState(VK_LCONTROL) & 0x8000) != 0; }));
    std::atomic<bool> begun{false}, released{false};
    {
        Edit edit([&] {
            ASSERT_TRUE(hook_->begin_edit().ok());
            begun = true;
            while (!released)
                std::this_thread::sleep_for(1ms);
            hook_->write("!");
            EXPECT_TRUE(hook_->end_edit().ok());
        });
        ASSERT_TRUE(window.pump_until([&] { return begun.load(); }));
        inject({key(VK_LCONTROL, true)});
        released = true;
        EXPECT_TRUE(window.pump_until([&] { return edit.done() && window.text() == "é!"; }))
            << window.text();
    }
    EXPECT_TRUE(window.pump_until([] { return !(GetAsyncKeyState(VK_LCONTROL) & 0x8000); }));
}

TEST_F(KeyboardHook, UnsubscribeWaitsForAHandlerUnderWay) {
    std::atomic<bool> inside{false}, left{false};
    const auto slow = hook_->subscribe([&](const platform::KeyEvent& e) {
        if (e.name != "q")
            return;
        inside = true;
        std::this_thread::sleep_for(200ms);
        left = true;
    });
    inject({key('Q', false), key('Q', true)});
    const auto start = std::chrono::steady_clock::now();
    while (!inside && std::chrono::steady_clock::now() - start < TIMEOUT)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(inside);
    hook_->unsubscribe(slow);
    EXPECT_TRUE(left);  // returned only once the handler had
}

}  // namespace
