#include "platform/foreground.h"

namespace platform {

// X11 lets any client raise and focus its windows; the window manager decides.
void let_another_process_take_the_foreground() {}

}  // namespace platform
