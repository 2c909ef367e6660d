#pragma once
// Handing the foreground to another process: a program that the user has just started may
// let the running instance bring its own window forward (Windows refuses that to a process
// in the background otherwise). Nothing to do elsewhere.
namespace platform {

void let_another_process_take_the_foreground();

}  // namespace platform
