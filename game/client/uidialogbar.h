#pragma once

class uiDialog;
class uiWidget;

// The game dialogs' reach into their progress bars.
struct uiDialogBar {
    // The bar at that path below the dialog, or null.
    static uiWidget* find(uiDialog* dialog, const char* path);
    static void set(uiWidget* bar, float value);
    static void lerpTo(uiWidget* bar, float value);
};
