#pragma once

#include "engine/gfx/gfxdrivermodule.h"

class gfxTexture;

// The OpenGL ES 1 driver module "gfx_ogl_es1": its seven entry points.
const gfxDriverEntryPoints& gfxDriverOGL_ES1_entries();
// Makes the module the platform's graphics driver; call before the engine starts.
void gfxDriverOGL_ES1_install();

// Where the module's texture class plugs in: createResource(2) makes a
// texture with create, and the dynamic geometry binds a batch's texture
// with bind (texture index 0). Without hooks there are no textures and
// batches draw untextured.
struct oglTextureHooks {
    gfxResource* (*create)();
    void (*bind)(gfxTexture* texture, int index);
};
void oglSetTextureHooks(const oglTextureHooks* hooks);
const oglTextureHooks* oglGetTextureHooks();
