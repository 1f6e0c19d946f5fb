#pragma once

// Moved to game/shared; this name stays until the last files that use it follow.
#include "game/shared/gamemessage.h"
