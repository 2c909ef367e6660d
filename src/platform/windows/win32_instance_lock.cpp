#include "platform/instance_lock.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "win32_text.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace platform {
namespace {

// A mutex this process owns: the system abandons it, for the next process to take, when the
// process ends however it ends, and the object goes with its last handle.
class MutexLock final : public InstanceLock {
public:
    explicit MutexLock(HANDLE mutex) : mutex_(mutex) {}
    ~MutexLock() override {
        ReleaseMutex(mutex_);
        CloseHandle(mutex_);
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    HANDLE mutex_;
};

// The message a later start sends, and the answer that says the instance got it.
UINT _call_message() {
    static const UINT message = RegisterWindowMessageW(L"OrvaLume.instance-call");
    return message;
}
constexpr LRESULT CALL_ANSWER = 0x4F4C56;

std::wstring _call_class(const std::string& name) {
    return L"OrvaLume.instance." + win32::from_utf8(name);
}

// A message-only window (no thread of its own, never shown or listed among the desktop's
// windows) whose procedure answers the call.
class CallWindow final : public InstanceCallAnswer {
public:
    CallWindow(std::wstring class_name, std::function<void()> on_call)
        : class_name_(std::move(class_name)), on_call_(std::move(on_call)) {}
    ~CallWindow() override {
        if (window_)
            DestroyWindow(window_);
        UnregisterClassW(class_name_.c_str(), GetModuleHandleW(nullptr));
    }
    CallWindow(const CallWindow&) = delete;
    CallWindow& operator=(const CallWindow&) = delete;

    bool create() {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof(window_class);
        window_class.lpfnWndProc = &CallWindow::_procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = class_name_.c_str();
        if (!RegisterClassExW(&window_class) || !_call_message())
            return false;
        window_ = CreateWindowExW(0, class_name_.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  window_class.hInstance, nullptr);
        if (!window_)
            return false;
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        return true;
    }

private:
    static LRESULT CALLBACK _procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
        if (message != _call_message() || message == 0)
            return DefWindowProcW(window, message, wparam, lparam);
        auto* self = reinterpret_cast<CallWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // Nothing may leave a window procedure by an exception.
        try {
            if (self && self->on_call_)
                self->on_call_();
        } catch (...) {
        }
        return CALL_ANSWER;
    }

    std::wstring class_name_;
    std::function<void()> on_call_;
    HWND window_ = nullptr;
};

}  // namespace

std::unique_ptr<InstanceCallAnswer> answer_instance_calls(const std::string& name,
                                                          std::function<void()> on_call) {
    auto window = std::make_unique<CallWindow>(_call_class(name), std::move(on_call));
    if (!window->create())
        return nullptr;
    return window;
}

InstanceCall call_instance(const std::string& name, int timeout_ms) {
    const HWND window = FindWindowExW(HWND_MESSAGE, nullptr, _call_class(name).c_str(), nullptr);
    if (!window)
        return InstanceCall::not_found;
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(window, _call_message(), 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK,
                             static_cast<UINT>(timeout_ms < 1 ? 1 : timeout_ms), &answer))
        return InstanceCall::no_answer;
    return answer == static_cast<DWORD_PTR>(CALL_ANSWER) ? InstanceCall::answered
                                                         : InstanceCall::no_answer;
}

InstanceLockResult take_instance_lock(const std::string& name, int wait_ms) {
    // "Local\": the session's own namespace, which no other session sees.
    const std::wstring object = L"Local\\OrvaLume-" + win32::from_utf8(name);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, object.c_str());
    if (!mutex && GetLastError() == ERROR_ACCESS_DENIED) {
        // Made by an instance run as administrator: it may still be waited for.
        mutex = OpenMutexW(SYNCHRONIZE, FALSE, object.c_str());
        if (!mutex)
            return {InstanceLockResult::Status::held, nullptr, {}};
    }
    if (!mutex)
        return {InstanceLockResult::Status::failed, nullptr, win32::system_message(GetLastError())};
    switch (WaitForSingleObject(mutex, static_cast<DWORD>(wait_ms < 0 ? 0 : wait_ms))) {
        case WAIT_OBJECT_0:
        case WAIT_ABANDONED:  // its owner ended without letting go: ended all the same
            return {InstanceLockResult::Status::taken, std::make_unique<MutexLock>(mutex), {}};
        case WAIT_TIMEOUT:
            CloseHandle(mutex);
            return {InstanceLockResult::Status::held, nullptr, {}};
        default: {
            const DWORD error = GetLastError();
            CloseHandle(mutex);
            return {InstanceLockResult::Status::failed, nullptr, win32::system_message(error)};
        }
    }
}

std::string private_runtime_folder() { return {}; }

std::string session_name() {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return "session " + std::to_string(session);
}

}  // namespace platform
