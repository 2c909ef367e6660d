#pragma once
// What the system offers for one instance per session: a lock that the system itself lets go
// of when the process ends, however it ends (a forced end, a crash), so that no lock outlives
// its instance; and a folder of the user's own for what the instances share.
// Windows: a named mutex in the session's namespace, nothing on disk. Elsewhere: a lock (flock)
// on a file in the user's private folder.
#include <functional>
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

// How a later start calls the running instance where the desktop itself carries the call
// (Windows: a message-only window of the instance's GUI thread, named after `name`, that the
// later start sends one message and that answers it; no thread and nothing on disk). Elsewhere
// there is none: the local socket of app/single_instance carries the call.
class InstanceCallAnswer {
public:
    virtual ~InstanceCallAnswer() = default;
};

// Answers the calls made with `name` by calling `on_call` on this thread, from its event loop,
// while the result lives. Null where the system has no such way or the window cannot be made.
std::unique_ptr<InstanceCallAnswer> answer_instance_calls(const std::string& name,
                                                          std::function<void()> on_call);

enum class InstanceCall {
    answered,   // the instance got the call and answered it
    not_found,  // nothing answers to `name` (yet)
    no_answer,  // it is there but did not answer within the time (ending, or hung)
};
// Calls the instance that answers to `name`, waiting up to `timeout_ms` for its answer.
InstanceCall call_instance(const std::string& name, int timeout_ms);

// The login session as the system names it: Windows "session <id>"; elsewhere the display.
std::string session_name();

}  // namespace platform
