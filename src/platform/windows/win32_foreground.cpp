#include "platform/foreground.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace platform {

void let_another_process_take_the_foreground() { AllowSetForegroundWindow(ASFW_ANY); }

}  // namespace platform
