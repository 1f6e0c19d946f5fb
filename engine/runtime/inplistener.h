#pragma once

// The listener interface belongs to the input library; objects derive from it
// without linking that library, since it is an interface only.
#include "engine/input/inplistener.h"
