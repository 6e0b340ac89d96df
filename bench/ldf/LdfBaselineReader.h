#pragma once
// An older commit's LDF reader, built beside ours into a shared library of
// its own (see CMakeLists.txt). It shows these C functions only: its classes
// bear the names of ours, so nothing else of it may be seen from outside.

extern "C" {

// Loads the file as the program does (parser picked by protocol version):
// the number of frames read, or -1 when the load fails. Logs nothing.
int hxBaselineLoadLdf(const char* path);

} // extern "C"
