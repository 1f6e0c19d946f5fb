#pragma once

#include <string>

// → whether nothing at all is at the path: a link counts as itself, and a
// path that cannot be looked at counts as taken, so only what is truly
// absent is ever created.
bool fileNothingAt(const char* path);

// A player's file that does not read is never written over: it is moved to
// the first free name of "<path>.damaged", "<path>.damaged1" ...
// "<path>.damaged99". → 1 with the name it now has in *keptAs (when given),
// or 0 when no name was free or the move failed; the file then stays put.
int fileKeepDamaged(const char* path, std::string* keptAs);
