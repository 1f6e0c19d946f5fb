#pragma once

// Leak-check suppressions for a sanitised program that shows web views: the
// font configuration library and the script engine keep process-wide caches
// the leak checker cannot trace. A program's __lsan_default_suppressions()
// returns these among its own.
#define PLATFORM_WEB_LSAN_SUPPRESSIONS                                                                                 \
    "leak:libfontconfig.so\n"                                                                                          \
    "leak:libjavascriptcoregtk-4.1.so\n"
