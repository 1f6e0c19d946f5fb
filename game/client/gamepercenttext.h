#pragma once

class uiTextWidget;

// Shows a percentage, rounded to a whole number, as the language writes it:
// its "PHRASE_PERCENT" places the number and the sign ("93%" in English,
// "93 %" with a no-break space in French).
void gameShowPercent(uiTextWidget* text, double percent);
