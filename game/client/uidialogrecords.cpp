/*
 * Sorts an untyped record pointer into its typed field; the kind alone picks the cast, so both
 * must match.
 */
#include "game/client/uidialogrecords.h"

#include "game/shared/gamedatablock.h"

void uiDialogRecords::set(int kind, void* value)
{
    switch (kind) {
    case DB_LEVEL_SCRIPT: levelScript = static_cast<const gameLevelScript*>(value); break;
    case DB_PROGRESS: progress = static_cast<const gameProgress*>(value); break;
    case DB_SCORE: score = static_cast<const gameScore*>(value); break;
    default: break;
    }
}
