// The stack guard of the PE images (stack_guard.cpp; built into the windows
// images only, the host build has the C library's).
#ifndef QUVDB_STACK_GUARD_H
#define QUVDB_STACK_GUARD_H

// Gives __stack_chk_guard a value of this run. Called once, first thing in
// the image's entry point, while no guarded frame is on the stack.
void SetStackGuard(void);

#endif
