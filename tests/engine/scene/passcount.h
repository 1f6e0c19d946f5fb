#pragma once

#include "engine/gfx/gfxscenegraph.h"

// Render-target nodes anywhere below the node (the node itself not counted).
inline int passesUnder(const gfxSceneNode* node)
{
    int n = 0;
    for (const gfxSceneNode* c = node ? node->firstChild : nullptr; c; c = c->nextSibling)
        n += (c->type == GFX_NODE_RENDER_TARGET ? 1 : 0) + passesUnder(c);
    return n;
}
