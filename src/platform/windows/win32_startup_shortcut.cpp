#include "win32_startup_shortcut.h"

#include "win32_text.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <stdexcept>

namespace platform::win32 {
namespace {

[[noreturn]] void _fail(std::uint32_t code) { throw std::runtime_error(system_message(code)); }

void _check(HRESULT hr) {
    if (FAILED(hr))
        _fail(static_cast<std::uint32_t>(hr));
}

// Releases a COM interface when it goes out of scope.
template <class T>
class ComRef {
public:
    ComRef() = default;
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() {
        if (ptr_)
            ptr_->Release();
    }
    T* operator->() const { return ptr_; }
    T** out() { return &ptr_; }
    void** out_void() { return reinterpret_cast<void**>(&ptr_); }

private:
    T* ptr_ = nullptr;
};

void _init_com() {
    const HRESULT hr = CoInitialize(nullptr);
    // Already initialised as a multi-threaded apartment: COM is usable as it is.
    if (hr != RPC_E_CHANGED_MODE)
        _check(hr);
}

void _create_link(ComRef<IShellLinkW>& link) {
    _init_com();
    _check(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                            link.out_void()));
}

bool _exists(const std::wstring& path) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return false;
    _fail(error);
}

}  // namespace

std::wstring startup_folder() {
    wchar_t path[MAX_PATH] = {};
    _check(SHGetFolderPathW(nullptr, CSIDL_STARTUP, nullptr, SHGFP_TYPE_CURRENT, path));
    return path;
}

void write_shortcut(const std::wstring& link_path, const std::wstring& target,
                    const std::wstring& working_dir, const std::wstring& arguments) {
    ComRef<IShellLinkW> link;
    _create_link(link);
    _check(link->SetPath(target.c_str()));
    _check(link->SetWorkingDirectory(working_dir.c_str()));
    _check(link->SetArguments(arguments.c_str()));
    ComRef<IPersistFile> file;
    _check(link->QueryInterface(IID_IPersistFile, file.out_void()));
    _check(file->Save(link_path.c_str(), FALSE));
}

ShortcutInfo read_shortcut(const std::wstring& link_path) {
    ComRef<IShellLinkW> link;
    _create_link(link);
    ComRef<IPersistFile> file;
    _check(link->QueryInterface(IID_IPersistFile, file.out_void()));
    _check(file->Load(link_path.c_str(), STGM_READ));
    wchar_t buffer[MAX_PATH] = {};
    ShortcutInfo info;
    _check(link->GetPath(buffer, MAX_PATH, nullptr, SLGP_RAWPATH));
    info.target = buffer;
    buffer[0] = L'\0';
    _check(link->GetWorkingDirectory(buffer, MAX_PATH));
    info.working_dir = buffer;
    // A link's arguments may be longer than a path (INFOTIPSIZE is the shell's own bound).
    std::wstring arguments(INFOTIPSIZE, L'\0');
    _check(link->GetArguments(arguments.data(), static_cast<int>(arguments.size())));
    info.arguments = arguments.c_str();
    return info;
}

bool remove_shortcut(const std::wstring& link_path) {
    if (!_exists(link_path))
        return false;
    if (!DeleteFileW(link_path.c_str()))
        _fail(GetLastError());
    // A deletion can be reported as done while the file stays (read-only media under some
    // file-system drivers): only a file that is really gone counts as removed.
    if (_exists(link_path))
        _fail(ERROR_ACCESS_DENIED);
    return true;
}

}  // namespace platform::win32
