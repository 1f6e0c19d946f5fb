#pragma once

#include "engine/ui/uitextentry.h"

// Text entries that take only the characters of a decimal number, a whole
// number or a player name.
class uiFloatEntry : public uiTextEntry {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    bool acceptChar(uint32_t c) override;
};

class uiIntegerEntry : public uiTextEntry {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    bool acceptChar(uint32_t c) override;

private:
    friend void uiIntegerEntryDeclare(objType* type);
    bool m_unsigned = false;
};

class uiProfileEntry : public uiTextEntry {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    bool acceptChar(uint32_t c) override;
};
