#pragma once

#include <cstdint>

class objScene;

// The render node a popup widget hangs its own node under, so that it draws
// above its dialog's other widgets and no clip frame cuts it: its named
// scene layer when found, else its nearest dialog's node, else the root (-1).
int32_t uiOverlayParentNode(objScene* widget);
// Adds the widget's node there, after the existing ones; → its id or -1.
int32_t uiAddOverlayNode(objScene* widget);
