/*
 * Decides character by character what a text entry takes, from the text, caret and selection it
 * has at that moment. The two number entries share numberRule and add their own rule for the point
 * or the sign; the profile entry looks at the character alone.
 */
#include "engine/ui/uientryfilters.h"

namespace {

bool isDigit(uint32_t c)
{
    return c >= '0' && c <= '9';
}

bool contains(const uint32_t* text, uint32_t c)
{
    for (; text && *text; ++text)
        if (*text == c)
            return true;
    return false;
}

// The rules a whole number and a decimal number share: nothing before the
// sign, digits, and a sign only at the start.
int numberRule(const uiTextEntry* entry, uint32_t c)
{
    // Returns 1 to take the character, 0 to refuse it and -1 if no rule covers it; the callers
    // compare with 1, so -1 refuses too.
    const uint32_t* text = entry->text();
    const bool signed_ = text && text[0] == '-';
    if (signed_ && entry->caret() == 0 && !entry->hasSelection())
        return 0;
    if (c > 255)
        return 0;
    if (isDigit(c))
        return 1;
    if (c == '-') {
        if (entry->caret() != 0)
            return entry->hasSelection();
        return !signed_ || entry->hasSelection();
    }
    return -1;
}

}  // namespace

objType uiFloatEntry::s_type("uiFloatEntry", &uiTextEntry::s_type, objCreate<uiFloatEntry>);

bool uiFloatEntry::acceptChar(uint32_t c)
{
    const uint32_t* t = text();
    // Repeated from numberRule because the point is settled before that is called; without it a
    // point could go in front of the sign of "-5".
    if (t && t[0] == '-' && caret() == 0 && !hasSelection())
        return false;
    // A selection may hold the old point.
    if (c == '.')
        return !t || !contains(t, '.') || hasSelection();
    return numberRule(this, c) == 1;
}

void uiIntegerEntryDeclare(objType* t)
{
    t->addBool("Unsigned", OBJ_OFFSET(uiIntegerEntry, m_unsigned), false);
}

objType uiIntegerEntry::s_type(
    "uiIntegerEntry", &uiTextEntry::s_type, objCreate<uiIntegerEntry>, uiIntegerEntryDeclare);

bool uiIntegerEntry::acceptChar(uint32_t c)
{
    if (c == '-' && m_unsigned)
        return false;
    return numberRule(this, c) == 1;
}

objType uiProfileEntry::s_type("uiProfileEntry", &uiTextEntry::s_type, objCreate<uiProfileEntry>);

bool uiProfileEntry::acceptChar(uint32_t c)
{
    return c == ' ' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c);
}
