#include "base/thread_name.h"

#include <string>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#elif defined(__linux__)
#include <pthread.h>
#endif

namespace threads {

void set_current_name(std::string_view name) {
#if defined(_WIN32)
    // SetThreadDescription came with Windows 10 1607: looked up, so that older systems start.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto set_description = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (set_description)
        set_description(GetCurrentThread(), std::wstring(name.begin(), name.end()).c_str());
#elif defined(__linux__)
    pthread_setname_np(pthread_self(), std::string(name.substr(0, 15)).c_str());
#else
    (void)name;
#endif
}

}  // namespace threads
