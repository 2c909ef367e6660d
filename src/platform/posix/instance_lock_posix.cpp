#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace platform {
namespace {

constexpr auto RETRY = std::chrono::milliseconds(20);

class FileLock final : public InstanceLock {
public:
    explicit FileLock(int fd) : fd_(fd) {}
    ~FileLock() override { ::close(fd_); }  // the lock goes with the descriptor
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
};

std::string _environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Whether `path` is a folder of this user's that nobody else may enter (`follow`: a link to
// one will do, for the folder the session itself names).
bool _is_private_folder(const std::string& path, bool follow) {
    struct stat info {};
    if ((follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// `path` made (0700, its parents as the user's umask has them) when missing, then checked.
bool _private_folder(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        ::mkdir(path.substr(0, slash).c_str(), 0755);
    ::mkdir(path.c_str(), 0700);
    return _is_private_folder(path, false);
}

}  // namespace

std::string private_runtime_folder() {
    std::string runtime = _environment("XDG_RUNTIME_DIR");
    if (!runtime.empty() && runtime[0] == '/' && _is_private_folder(runtime, true))
        return runtime;
    std::string temporary = _environment("TMPDIR");
    if (temporary.empty() || temporary[0] != '/')
        temporary = "/tmp";
    std::string shared = temporary + "/orvalume-" + std::to_string(::geteuid());
    if (_private_folder(shared))
        return shared;
    // Another user's file has the name: a folder in this user's own cache folder instead.
    std::string cache = _environment("XDG_CACHE_HOME");
    if (cache.empty() || cache[0] != '/') {
        const std::string home = _environment("HOME");
        if (home.empty() || home[0] != '/')
            return {};
        cache = home + "/.cache";
    }
    const std::string own = cache + "/orvalume-runtime";
    return _private_folder(own) ? own : std::string();
}

InstanceLockResult take_instance_lock(const std::string& name, int wait_ms) {
    const std::string folder = private_runtime_folder();
    if (folder.empty())
        return {InstanceLockResult::Status::failed, nullptr,
                "no private folder for the lock (XDG_RUNTIME_DIR, TMPDIR, HOME)"};
    const std::string path = folder + "/orvalume-" + name + ".lock";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return {InstanceLockResult::Status::failed, nullptr, path + ": " + std::strerror(errno)};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return {InstanceLockResult::Status::taken, std::make_unique<FileLock>(fd), {}};
        if (errno != EWOULDBLOCK && errno != EINTR) {
            const std::string reason = path + ": " + std::strerror(errno);
            ::close(fd);
            return {InstanceLockResult::Status::failed, nullptr, reason};
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(RETRY);
    }
    ::close(fd);
    return {InstanceLockResult::Status::held, nullptr, {}};
}

std::string session_name() {
    const std::string display = _environment("DISPLAY");
    return display.empty() ? _environment("WAYLAND_DISPLAY") : display;
}

// The local socket carries the calls here (app/single_instance).
// The signature is the Windows one's, which keeps `on_call`.
// NOLINTBEGIN(performance-unnecessary-value-param)
std::unique_ptr<InstanceCallAnswer> answer_instance_calls(const std::string&,
                                                          std::function<void()>) {
    return nullptr;
}
// NOLINTEND(performance-unnecessary-value-param)

InstanceCall call_instance(const std::string&, int) { return InstanceCall::not_found; }

}  // namespace platform
