#pragma once

// Helpers shared by the game client's level-flow callbacks.
class Object;
class State;
class uiDialog;
class uiTextWidget;
class uiWidget;
class gameClientLocal_Zarvo;

namespace gameClientFlow {

// The dialog a StateDialog shows; null for other states.
uiDialog* dialogOf(State* state);
// Waiting for a returned state: running, and no reply to the server pending.
bool onReturn(gameClientLocal_Zarvo* client, const int* status);
uiTextWidget* findText(Object* start, const char* path);
uiWidget* findWidget(Object* start, const char* path);

// Marks achievement 0-23 earned in the player's settings and reports it;
// an achievement earned before stays as it is.
void awardAchievement(gameClientLocal_Zarvo* client, int index);
// The achievements the score record and the player's statistics have
// reached during play (checked every step of a level in play).
void awardPlayAchievements(gameClientLocal_Zarvo* client);
// The achievements of a won level that is not a bonus level: no life lost,
// and no shot that missed.
void awardLevelWinAchievements(gameClientLocal_Zarvo* client);
// The ten names and scores of the high-score table into the dialog's
// "...HighScore_NN.Name" and "...HighScore_NN.Score" texts.
void fillHighScoreTable(gameClientLocal_Zarvo* client, uiDialog* dialog);

// Keep the callback units, and their registrations, linked.
void linkGameWon();
void linkScores();

}  // namespace gameClientFlow
