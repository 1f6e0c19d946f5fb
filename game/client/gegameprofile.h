#pragma once

class AppProfile;
struct gameShooter;

// What the play field reads of the game's own profile settings. They are
// looked up by property name, so any settings class that declares them
// answers; a class without them gives the defaults.
// "AimMode": 0 none, 1 reticle, 2 shot beam; 0 without a profile.
int gameProfileAimMode(AppProfile* settings);
// A flag of the "Controls" group ("MovementOffset", "FiringRelease",
// "SwappingMultitouch"); def when the settings do not declare it.
int gameProfileControl(AppProfile* settings, const char* name, int def);
// Whether the settings belong to the game's own profile class.
int gameProfileIsGames(AppProfile* settings);

// The shooter record's state as the input handlers judge it.
int gameShooterCanSwap(const gameShooter& shooter);
int gameShooterCanFire(const gameShooter& shooter);
