#pragma once

// WebKit watches the system's memory from the program (a thread reading
// /proc/meminfo every few seconds) and each web process measures its own
// (its whole /proc/self/smaps every 30 s), for as long as the program runs.
// The dashboard is one small page in a program that stays up all day, idle
// nearly all of it: together these cost more than the rest of the idle
// program, its 2 s settings poll included. WebKit reads the switch once, when
// its first context is made; call this before that, while the process has
// one thread (setenv is not safe beside other threads). A value the user set
// is kept.
namespace murmo {

void switchOffWebKitMemoryMonitors();

}  // namespace murmo
