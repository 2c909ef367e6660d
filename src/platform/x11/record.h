#pragma once
// What the X11 backend observes, through the RECORD extension on a data connection of its own:
// key presses and releases and mouse button presses of every client and device, the keyboard
// focus moving to another window, and the GetScreenSaver requests of every client (the
// typist's markers among them: a request with a reply, since the server sends recorded data
// out along with replies and events, never alone). Each key event comes with the input device
// it came from (the XInput event the server records before the core one), so that a keyboard's
// keys are told from those of XTEST.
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
        // `device`: the XInput id of the device (-1 when the server has no XInput); `time`: the
        // server's time of the event (milliseconds).
        std::function<void(int keycode, uint16_t state, int device, unsigned long time)> key_press;
        std::function<void(int keycode, int device, unsigned long time)> key_release;
        std::function<void(int button)> button_press;
        std::function<void(uint32_t window)> focus_in;
        // A GetScreenSaver request, by the client of resource base `base`.
        std::function<void(XID base, unsigned long sequence)> marker;
    };

    // Creates the recording context on `control` and starts it on a new connection to
    // `display_name`; returns once the stream is live.
    // Throws std::runtime_error (French reason) when that fails.
    RecordStream(Display* control, const char* display_name, Callbacks callbacks);
    ~RecordStream();
    RecordStream(const RecordStream&) = delete;
    RecordStream& operator=(const RecordStream&) = delete;

    int fd() const { return ConnectionNumber(data_); }
    Display* connection() const { return data_; }
    // The data connection's resource base (a test ends that connection with XKillClient).
    XID client() const;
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
    int xi_event_base_ = -1;  // XInput's first event code, -1 without XInput
    int last_device_ = -1;    // the device of the XInput key event seen last
    Callbacks callbacks_;
    bool started_ = false;
    bool ended_ = false;
};

}  // namespace platform::x11
