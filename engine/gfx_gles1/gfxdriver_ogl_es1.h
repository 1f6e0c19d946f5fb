#pragma once

#include "engine/gfx/gfxdrivermodule.h"

// The OpenGL ES 1 driver module "gfx_ogl_es1": its seven entry points.
const gfxDriverEntryPoints& gfxDriverOGL_ES1_entries();
// Makes the module the platform's graphics driver; call before the engine starts.
void gfxDriverOGL_ES1_install();
