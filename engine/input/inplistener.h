#pragma once

// The listener interface is the runtime's: every object is one.
#include "engine/runtime/inplistener.h"
