/*
 * Holds the defaults in force until the application sets its device's values: neutral scales and
 * an 800 by 600 field.
 */
#include "game/shared/devicemetrics.h"

float devicePieceScale = 1.0f;
float deviceTimeScale = 1.0f;
float deviceSpriteScale = 1.0f;
float deviceArtScale = 1.0f;
float devicePhysicsTimeScale = 1.0f;
float deviceFieldWidth = 800.0f;
float deviceFieldHeight = 600.0f;
