// Owns the test programs' precompiled header; the test main makes it a
// program. Built, never run.
