#pragma once

// Every hook table the program uses is installed by iOS_installHooks from one
// table, a row per setter: the engine's routes and parts, the object-state
// and server-state tables, Game Center, the interface's tables, the drivers,
// and the rows the game adds with iOS_addAppHooks (its own tables, which the
// engine cannot reach). Nothing else installs them. The program calls it
// before enStartup, which builds the state tables, and again once its
// options are known; the application loop calls it again, which changes
// nothing, so a shell started on its own is wired too.
struct iOS_AppHooks {
    const char* name;
    void (*install)();
    // → true once the table is set.
    bool (*installed)();
};

// Called before main (a static registrar) or before iOS_installHooks;
// → true when there was room.
bool iOS_addAppHooks(const iOS_AppHooks& hooks);

void iOS_installHooks();

// Logs the tables as installed ("hook tables: ...") and an error for each
// one missing; → the number missing.
int iOS_checkHooks();

struct iOS_HookTable {
    const char* name;
    bool installed;
};
// Every hook table, the program's and the game's, as set now; → how many
// (at most max are written).
int iOS_hookTables(iOS_HookTable* tables, int max);
