#pragma once
// The subscribed key handlers of a backend, kept as the port's contract asks: handlers are
// called in subscription order, one key press at a time, and ending a subscription waits for
// a call of it under way. Every backend keeps its handlers in one of these.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/port/keyboard_hook.h"

namespace platform {

class KeyHandlers {
public:
    HookHandle add(KeyHandler handler) {
        const std::lock_guard lock(mutex_);
        const HookHandle handle = next_handle_++;
        handlers_.emplace(handle, std::make_shared<const KeyHandler>(std::move(handler)));
        return handle;
    }

    // Ends a subscription; throws HandleNotFound for an unknown handle. Returns once a call of
    // the handler under way has returned, unless called from within a delivery (a handler that
    // ends a subscription) on the delivering thread itself.
    void remove(HookHandle handle) {
        {
            const std::lock_guard lock(mutex_);
            if (handlers_.erase(handle) == 0)
                throw HandleNotFound("keyboard hook handle " + std::to_string(handle) +
                                     " not found");
        }
        if (delivering_.load() != std::this_thread::get_id()) {
            const std::lock_guard wait_for_delivery(delivery_mutex_);
        }
    }

    // Calls every handler subscribed now with `event`, in subscription order; a handler that an
    // earlier one of the same press unsubscribed is skipped. An exception from a handler ends
    // the delivery of that press and goes to the caller (the backend's delivery thread, which
    // prints its line and goes on).
    void deliver(const KeyEvent& event) {
        const std::lock_guard delivering(delivery_mutex_);
        const Delivery mark(delivering_);
        std::vector<std::pair<HookHandle, std::shared_ptr<const KeyHandler>>> handlers;
        {
            const std::lock_guard lock(mutex_);
            handlers.assign(handlers_.begin(), handlers_.end());
        }
        for (const auto& [handle, handler] : handlers) {
            {
                const std::lock_guard lock(mutex_);
                if (handlers_.count(handle) == 0)
                    continue;
            }
            (*handler)(event);
        }
    }

    std::size_t size() const {
        const std::lock_guard lock(mutex_);
        return handlers_.size();
    }

private:
    // Marks the calling thread as the delivering one for the length of a delivery.
    class Delivery {
    public:
        explicit Delivery(std::atomic<std::thread::id>& slot) : slot_(slot) {
            slot_.store(std::this_thread::get_id());
        }
        ~Delivery() { slot_.store(std::thread::id()); }
        Delivery(const Delivery&) = delete;
        Delivery& operator=(const Delivery&) = delete;

    private:
        std::atomic<std::thread::id>& slot_;
    };

    mutable std::mutex mutex_;
    std::map<HookHandle, std::shared_ptr<const KeyHandler>> handlers_;
    HookHandle next_handle_ = 1;
    std::mutex delivery_mutex_;  // held while handlers run
    std::atomic<std::thread::id> delivering_{};
};

}  // namespace platform
