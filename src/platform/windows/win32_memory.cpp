#include <windows.h>

#include "platform/memory.h"

namespace platform {

// The process heap's free blocks coalesced and its unused pages decommitted.
void give_back_free_memory() { HeapCompact(GetProcessHeap(), 0); }

}  // namespace platform
