#pragma once

#include <cstdint>

#include "engine/runtime/object.h"

// A reference to another object file, kept for editing tools: never made
// from files and never saved.
class objInclude : public Object {
public:
    static objType s_type;

    objInclude() : m_file(-1) { }
    objType* getType() const override { return &s_type; }

    int32_t getFile() const { return m_file; }

private:
    friend void objIncludeDeclare(objType* type);

    int32_t m_file;
};
