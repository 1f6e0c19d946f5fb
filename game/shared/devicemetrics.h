#pragma once

// Layout values the game application sets once per device before any game
// runs; the game rules only read them.
extern float devicePieceScale;  // piece radii and distances
extern float deviceTimeScale;  // factor on the server's frame time
extern float deviceSpriteScale;  // drawn size of play-field sprites
extern float deviceArtScale;  // second drawing factor of balls and bullets
extern float devicePhysicsTimeScale;  // factor on the collision resolver's step
extern float deviceFieldWidth;  // play-field width in units
extern float deviceFieldHeight;  // play-field height in units
