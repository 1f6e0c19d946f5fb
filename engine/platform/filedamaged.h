#pragma once

#include <string>

// What lstat finds at a path: a link counts as itself.
enum { FILE_NOTHING, FILE_SOMETHING, FILE_UNKNOWN };
int fileLookAt(const char* path);
// → whether nothing at all is at the path: a path that cannot be looked at
// counts as taken, so only what is truly absent is ever created.
bool fileNothingAt(const char* path);

// A player's file that does not read is never written over, and never
// missing either: a copy of it (a hard link where the folder allows one) is
// kept under the first free name of "<path>.damaged", "<path>.damaged1" ...,
// while the file itself stays until its replacement is written over it
// atomically. A copy kept before that holds the same bytes (a stop came
// before the replacement) is named again rather than kept twice. A copy is
// written through the atomic writer, never over another file. → 1 with the
// copy's name in *keptAs (when given), or 0 when no copy could be made (a
// name that cannot be looked at ends the search): the file is then the
// only one, and must not be written over. A pipe, a device or a link to
// nothing holds no bytes to copy: it is only linked aside. A folder is
// never kept.
int fileKeepDamaged(const char* path, std::string* keptAs);

// An empty folder where a file belongs holds nothing of the player's: it
// only takes the name, so it goes (logged for who), and the file counts as
// missing. → whether one was there and is gone. A folder with something in
// it is someone's and stays.
bool fileRemoveEmptyFolder(const char* path, const char* who);
