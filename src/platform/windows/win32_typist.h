#pragma once
// Typing for the Windows backend: SendInput with the backend's tag. Named keys by their
// virtual-key codes, text as Unicode packets (one event per UTF-16 unit, so characters beyond
// U+FFFF go as their surrogate pair).
//
// A batch gathers everything an edit types: the modifiers the user holds are released at its
// start and pressed again at its end, and the whole batch goes to the system in one SendInput
// call, which no other input can come between.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>
#include <vector>

namespace platform::win32 {

class Typist {
public:
    // Outside a batch: sent at once (throws std::runtime_error when the system refuses).
    // Inside: added to the batch.
    void send(const std::string& key_name);
    void write(const std::string& text);

    void begin_batch();
    bool in_batch() const { return batching_; }
    // Ends the batch and returns its events, modifiers put back last.
    std::vector<INPUT> end_batch();

    static INPUT key_input(WORD vk, bool up, ULONG_PTR tag);
    static void send_inputs(std::vector<INPUT>& inputs);

private:
    void _add(std::vector<INPUT> inputs);

    bool batching_ = false;
    std::vector<INPUT> batch_;
    std::vector<WORD> released_;  // modifiers held by the user when the batch began
};

}  // namespace platform::win32
