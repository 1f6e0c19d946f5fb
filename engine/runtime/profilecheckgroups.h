#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/platform/gvfile.h"
#include "engine/runtime/objtype.h"

// How the settings' classes read the groups of a settings file: shared by
// the check of a file just read and the mending of its damaged names.
namespace profileGroups {

std::string lowered(const char* text);
bool same(const char* a, const char* b);
const char* nameOf(int32_t id);
// The stored properties of a class and its bases.
std::vector<const objProperty*> storedProperties(const objType* type);
const char* groupOf(const objProperty* p);
bool declared(const std::vector<const objProperty*>& props, const char* groupName, const char* name);
// Every file the game writes holds it.
bool alwaysWritten(const objProperty* p);
int kindOf(int type);
const gvValue* findValue(const gvGroup* group, const char* name);
// The first untyped child group of that name, the one the reader enters.
const gvGroup* findPropertyGroup(const gvGroup* group, const char* name);
// The class the object reader makes of a child group, or null.
const objType* classOf(const gvGroup* group);
// Whether the class knows every value and group of the group, and the group
// holds every value the class always writes.
bool readsAs(const gvGroup* group, const objType* type);
// The first group of the document's root the object reader looks at.
gvGroup* topGroup(gvFile* document);

}  // namespace profileGroups
