#include "platform/instance_lock.h"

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

}  // namespace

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
