#pragma once
// What the system offers for one instance per session: a lock that the system itself lets go
// of when the process ends, however it ends (a forced end, a crash), so that no lock outlives
// its instance; and a folder of the user's own for what the instances share.
// Windows: a named mutex in the session's namespace, nothing on disk. Elsewhere: a lock (flock)
// on a file in the user's private folder.
#include <memory>
#include <string>

namespace platform {

// Held while it lives.
class InstanceLock {
public:
    virtual ~InstanceLock() = default;
};

struct InstanceLockResult {
    enum class Status {
        taken,   // this process holds the lock now
        held,    // another process holds it (still, after the wait)
        failed,  // no lock can be had here (`reason` says why)
    };
    Status status = Status::failed;
    std::unique_ptr<InstanceLock> lock;  // taken only
    std::string reason;                  // failed only: the system's words (UTF-8)
};

// Takes the lock named `name` (letters, digits and "-"), waiting up to `wait_ms` for the
// process that holds it to end.
InstanceLockResult take_instance_lock(const std::string& name, int wait_ms);

// The folder of this user's own where the instances meet (the lock file, the local socket),
// created when missing and checked before use (a folder, not a link; the user's; nobody else
// may enter it): $XDG_RUNTIME_DIR when it is so, else "orvalume-<uid>" in the temporary folder,
// else, when another user's file is in the way there, "orvalume-runtime" in the user's cache
// folder. Empty where nothing lies on disk (Windows) and where no such folder can be had.
std::string private_runtime_folder();

// The login session as the system names it: Windows "session <id>"; elsewhere the display.
std::string session_name();

}  // namespace platform
