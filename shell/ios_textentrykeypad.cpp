// The platform keypad behind every text entry.
#include "engine/ui/ios_textentry_config.h"
#include "engine/ui/uitextentry.h"
#include "shell/ios_input.h"

namespace {

void showKeypad(int show, unsigned maxLength, Object* settings)
{
    // Only real settings pass; without them the keypad keeps its last ones.
    if (!settings || !settings->getType()->isA(&iOS_TextEntry_Config::s_type)) {
        ps_showKeypad(show, maxLength, nullptr);
        return;
    }
    const iOS_TextEntry_Config* c = static_cast<const iOS_TextEntry_Config*>(settings);
    const iOS_KeypadTraits traits = {static_cast<int>(c->keyboardType), static_cast<int>(c->returnKeyType),
        static_cast<int>(c->keyboardAppearance), static_cast<int>(c->autocapitalizationType)};
    ps_showKeypad(show, maxLength, &traits);
}

const uiTextEntry::Keypad kKeypad = {showKeypad, ps_setKeypadText, ps_getKeypadText};

}  // namespace

void iOS_installKeypad()
{
    uiTextEntry::s_setKeypad(&kKeypad);
}
