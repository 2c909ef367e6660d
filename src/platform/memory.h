#pragma once
// Giving memory the process no longer uses back to the system: the allocator keeps the pages
// of freed blocks for later allocations, so a program that has just destroyed its windows
// would go on holding them. Called by the entry point once the control panel is given back and
// once a start in the tray has settled.
namespace platform {

void give_back_free_memory();

}  // namespace platform
