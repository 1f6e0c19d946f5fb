/*
 * Writes the digits once, then a translated phrase, or a fixed pattern without a string table,
 * places the sign.
 */
#include "game/client/gamepercenttext.h"

#include <cstdio>

#include "engine/platform/application.h"
#include "engine/platform/stringtable.h"
#include "engine/ui/uitextwidget.h"

void gameShowPercent(uiTextWidget* text, double percent)
{
    if (!text)
        return;
    char number[32];
    // No decimals: 92.6 gives "93".
    snprintf(number, sizeof(number), "%0.0f", percent);
    StringTable* strings = Application::stringTable();
    if (strings)
        text->setTextfW(strings->translate("PHRASE_PERCENT"), number);
    else
        text->setTextf("%s%%", number);
}
