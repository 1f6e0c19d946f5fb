#pragma once

// Key names of the play-field class files, indexed by the game's enumerations.
extern const char* const kGamePieceTypeNames[27];  // PT_
extern const char* const kGameSetNames[2];  // ST_
extern const char* const kGameViseNames[9];  // VE_
extern const char* const kGamePowerupNames[46];  // PU_
extern const char* const kGameSoundNames[31];  // GS_
