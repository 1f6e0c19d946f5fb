#pragma once

// Moved to game/profile; this name stays until the last files that use it follow.
#include "game/profile/zarvo1profile.h"
