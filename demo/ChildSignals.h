#pragma once
// The demo blocks its ending signals on every thread, for the one thread that takes them, and
// ignores SIGPIPE. A child inherits both across exec: the `find` that the component's port
// listing runs through /bin/sh would ignore Ctrl-C and SIGTERM where the shell passes its mask
// on (bash does). The children of a program linked with this library get back the signal state
// the program was started with: its mask, and which signals it ignored.
//
// A child made by fork gets it from a fork handler. The C library's popen and system start their
// child through its own posix_spawn, which runs no fork handler: the library defines popen,
// pclose, system, posix_spawn and posix_spawnp itself, exported from the program (its dynamic
// list) so that the component's calls come to them too. They start the child with the C
// library's posix_spawn, given the start mask (a caller's own mask stays the caller's) and every
// signal not ignored at start set to its default. What posix_spawn cannot do: a signal ignored at
// start that the program has since caught or set to its default reaches such a child with its
// default action, and the C library ignores its two internal signals in every child it spawns.
//
// system() leaves the program's dispositions alone: the C library's ignores SIGINT and SIGQUIT
// while it waits, and a disposition is every thread's, the demo's thread that takes SIGINT too.

namespace childsignals {

// Records the calling thread's mask and the signals ignored, as the program was started; from
// then on its children get them back. Call it first in main, before any thread starts and before
// the program changes either. Later calls change nothing.
void keepStartState();

} // namespace childsignals
