// The instance lock on Windows: a mutex of the session that the system lets go of when its
// process ends, however it ends. The holder is another process (instance_lock_holder.exe).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>

#include "platform/instance_lock.h"

namespace {

using Status = platform::InstanceLockResult::Status;

std::string unique_name() {
    return "test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64());
}

// The holder, its standard input and output as pipes.
class Holder {
public:
    explicit Holder(const std::string& name) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE out_read = nullptr, out_write = nullptr, in_read = nullptr;
        CreatePipe(&out_read, &out_write, &inherit, 0);
        CreatePipe(&in_read, &input_, &inherit, 0);
        SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
        output_ = out_read;
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in_read;
        startup.hStdOutput = out_write;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        std::string command = "instance_lock_holder.exe " + name;
        started_ = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  nullptr, &startup, &process_);
        CloseHandle(out_write);
        CloseHandle(in_read);
    }
    ~Holder() {
        CloseHandle(input_);  // ends it in order, if it still runs
        if (started_) {
            WaitForSingleObject(process_.hProcess, 10000);
            CloseHandle(process_.hThread);
            CloseHandle(process_.hProcess);
        }
        CloseHandle(output_);
    }

    // Its first line.
    std::string line() {
        std::string text;
        char c;
        DWORD read = 0;
        while (ReadFile(output_, &c, 1, &read, nullptr) && read == 1 && c != '\n')
            if (c != '\r')  // the C runtime ends its lines with CR LF
                text += c;
        return text;
    }
    void kill() {
        TerminateProcess(process_.hProcess, 1);  // as taskkill /F does
        WaitForSingleObject(process_.hProcess, 10000);
    }
    void end() {
        CloseHandle(std::exchange(input_, nullptr));
        WaitForSingleObject(process_.hProcess, 10000);
    }
    bool started() const { return started_; }

private:
    PROCESS_INFORMATION process_{};
    HANDLE input_ = nullptr;
    HANDLE output_ = nullptr;
    BOOL started_ = FALSE;
};

TEST(InstanceLock, HeldByAnotherProcessUntilItIsEndedByForce) {
    const std::string name = unique_name();
    for (int round = 0; round < 3; ++round) {
        Holder holder(name);
        ASSERT_TRUE(holder.started());
        ASSERT_EQ(holder.line(), "held");
        EXPECT_EQ(platform::take_instance_lock(name, 0).status, Status::held);
        holder.kill();
        // Nothing outlives the process: taken at once, without waiting.
        auto taken = platform::take_instance_lock(name, 0);
        EXPECT_EQ(taken.status, Status::taken);
        EXPECT_TRUE(taken.lock);
    }
}

TEST(InstanceLock, AWaitEndsWhenTheHolderEnds) {
    const std::string name = unique_name();
    Holder holder(name);
    ASSERT_EQ(holder.line(), "held");
    std::thread ending([&] {
        Sleep(300);
        holder.end();
    });
    EXPECT_EQ(platform::take_instance_lock(name, 10000).status, Status::taken);
    ending.join();
}

TEST(InstanceLock, LetGoOfWhenDestroyed) {
    const std::string name = unique_name();
    {
        auto taken = platform::take_instance_lock(name, 0);
        ASSERT_EQ(taken.status, Status::taken);
        Holder holder(name);
        EXPECT_EQ(holder.line(), "not held");
    }
    Holder holder(name);
    EXPECT_EQ(holder.line(), "held");
}

TEST(InstanceLock, NothingLiesOnDiskAndTheSessionIsNamed) {
    EXPECT_EQ(platform::private_runtime_folder(), "");
    EXPECT_EQ(platform::session_name().rfind("session ", 0), 0u) << platform::session_name();
}

}  // namespace
