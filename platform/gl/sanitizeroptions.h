#pragma once

// Address-sanitizer defaults for a sanitised program that draws through the
// GL driver; the program's __asan_default_options() returns them (the
// environment's ASAN_OPTIONS still overrides them).
//
// The driver's code generator keeps a small dynamic TLS block that the C
// library allocates through the sanitizer's malloc. The runtime's tracking of
// such blocks guesses at a header an old C library put 16 bytes before each
// block, and when the block happens to start 16 bytes into a page it reads the
// allocator's own chunk header instead: the leak checker is handed a range
// that starts at the allocation's stack id, and its tracer dies with SIGSEGV
// at exit. Where the heap puts the block depends on every allocation before
// it, so the crash came and went with the build's folder and the machine's
// load. Without the tracking the leak checker still scans every thread's
// registers, stack and static TLS; anything held only in dynamic TLS is
// reported as a leak, never hidden.
#define PLATFORM_GL_ASAN_OPTIONS "intercept_tls_get_addr=0"
