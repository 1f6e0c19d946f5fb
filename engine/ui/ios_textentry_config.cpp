/*
 * Registers four unsigned keyboard settings with the object type system, each under its property
 * name and with default 0, and gives objType the function that creates the object.
 */
#include "engine/ui/ios_textentry_config.h"

void iOS_TextEntry_ConfigDeclare(objType* t)
{
    t->addUInt("KeyboardType", OBJ_OFFSET(iOS_TextEntry_Config, keyboardType), 0);
    t->addUInt("ReturnKeyType", OBJ_OFFSET(iOS_TextEntry_Config, returnKeyType), 0);
    t->addUInt("KeyboardAppearance", OBJ_OFFSET(iOS_TextEntry_Config, keyboardAppearance), 0);
    t->addUInt("AutocapitalizationType", OBJ_OFFSET(iOS_TextEntry_Config, autocapitalizationType), 0);
}

objType iOS_TextEntry_Config::s_type(
    "iOS_TextEntry_Config", &Object::s_type, objCreate<iOS_TextEntry_Config>, iOS_TextEntry_ConfigDeclare);
