#pragma once

class gameClientLocal_Zarvo;
class uiDialog;

// The main menu's Game Center panel: "...GameCenter" of the dialog shows
// one of its parts "...Login", "...LoggedIn" (with "...Syncing" or
// "...SyncComplete"), "...LoggedOut" or "...LoggingIn" for the current
// player; hidden without a player or without Game Center.
struct gameCenterPanel {
    static void s_refresh(gameClientLocal_Zarvo* client, uiDialog* dialog);
};
