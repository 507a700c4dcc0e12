#pragma once
// The demo blocks its ending signals on every thread, for the one thread that takes them, and
// ignores SIGPIPE. A child inherits both across exec: the `find` that the component's port
// listing runs through /bin/sh (popen) would ignore Ctrl-C and SIGTERM where the shell passes its
// mask on (bash does). A program linked with this library gets popen, pclose and fclose of its
// own, exported from the program (its dynamic list) so that the component's calls come to them
// too. popen's child gets back the start state of the signals the program named to
// keepStartState, each blocked or not as at start and, unless ignored at start, at its default;
// the other signals' mask bits and dispositions it inherits from its caller, as from the C
// library's popen. Nothing else is replaced: children of fork, system and posix_spawn get the
// program's own state.
//
// popen starts `/bin/sh -c` with the C library's posix_spawn, as the C library's popen does. What
// that cannot do: a kept signal ignored at start that the program has since caught or set to its
// default (SIGINT when the demo is started as a background job) reaches the child at its default,
// not ignored.
//
// popen's stream is a C library stream on the pipe (fdopen). pclose and fclose of it wait for its
// child and answer as the C library's do: writing out what the stream buffered is a cancellation
// point (a cancel then leaves the stream open), waiting for the child is none; any other stream
// they hand to the C library's. popen is no cancellation point either: a cancel
// pending acts at the caller's next one, once it has the stream. All three may be called in fork
// handlers and in a child of fork, where closing a stream that the parent opened answers -1 with
// ECHILD, as the C library's does.

#include <initializer_list>

namespace childsignals {

// Records, for each signal given, whether the calling thread blocks it and whether it is ignored,
// as the program was started; from then on popen's children get them back. Call it in main before
// the program changes any of them and before any thread starts; until then popen is the C
// library's. Later calls change nothing.
void keepStartState(std::initializer_list<int> signals);

} // namespace childsignals
