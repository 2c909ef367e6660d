#pragma once
// What the X11 backend observes, through the RECORD extension on a data connection of its own:
// key presses and mouse button presses of every client and device, the keyboard focus moving
// to another window, and the backend's own marker requests (GetScreenSaver, a request with a
// reply: the server sends recorded data out along with replies and events, never alone). Releases are not observed: the
// state of held keys is read from the server when an edit needs it.
//
// The stream is read on one thread (the record thread): `process` hands each item to the
// callbacks, in the order the server handled them.
#include <X11/Xlib.h>
#include <X11/extensions/record.h>

#include <cstdint>
#include <functional>

namespace platform::x11 {

class RecordStream {
public:
    struct Callbacks {
        std::function<void(int keycode, uint16_t state)> key_press;
        std::function<void(int button)> button_press;
        std::function<void(uint32_t window)> focus_in;
        std::function<void(unsigned long sequence)> marker;
    };

    // Creates the recording context on `control` (whose GetScreenSaver requests are the markers)
    // and starts it on a new connection to `display_name`; returns once the stream is live.
    // Throws std::runtime_error (French reason) when that fails.
    RecordStream(Display* control, const char* display_name, Callbacks callbacks);
    ~RecordStream();
    RecordStream(const RecordStream&) = delete;
    RecordStream& operator=(const RecordStream&) = delete;

    int fd() const { return ConnectionNumber(data_); }
    Display* connection() const { return data_; }
    // Reads what has arrived and hands it to the callbacks.
    void process();
    // Asks the server to end the stream (on the control connection, whose lock the caller
    // holds); `ended` tells when the end has been read.
    void disable();
    bool ended() const { return ended_; }

private:
    static void _callback(XPointer closure, XRecordInterceptData* data);
    void _on_data(XRecordInterceptData* data);

    Display* control_;
    Display* data_ = nullptr;
    XRecordContext context_ = 0;
    XID own_base_ = 0;
    Callbacks callbacks_;
    bool started_ = false;
    bool ended_ = false;
};

}  // namespace platform::x11
