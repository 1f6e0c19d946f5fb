#include "engine/runtime/profilecheck.h"

#include <strings.h>

#include <cctype>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>

#include "engine/platform/gvfileiter.h"
#include "engine/runtime/object.h"
#include "engine/runtime/objtype.h"
#include "engine/runtime/profilecheckgroups.h"

namespace profileGroups {

std::string lowered(const char* text)
{
    std::string out(text ? text : "");
    for (char& c : out)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return out;
}

bool same(const char* a, const char* b)
{
    return a && b && strcasecmp(a, b) == 0;
}

const char* nameOf(int32_t id)
{
    return id >= 0 ? gvFile::nameOf(id) : nullptr;
}

// The stored properties of a class and its bases.
std::vector<const objProperty*> storedProperties(const objType* type)
{
    std::vector<const objProperty*> out;
    for (; type; type = type->parent())
        for (const objProperty* p = type->properties(); p; p = p->next)
            if (!(p->flags & objProperty::TRANSIENT))
                out.push_back(p);
    return out;
}

const char* groupOf(const objProperty* p)
{
    return p->group && p->group[0] ? p->group : nullptr;
}

bool declared(const std::vector<const objProperty*>& props, const char* groupName, const char* name)
{
    for (const objProperty* p : props)
        if ((groupName ? same(groupOf(p), groupName) : !groupOf(p)) && same(p->name, name))
            return true;
    return false;
}

// Every file the game writes holds it: truth values and whole numbers. A float
// that is no finite number and an empty text are left out, and a newer value
// is missing from files of older builds.
bool alwaysWritten(const objProperty* p)
{
    return !(p->flags & ProfileCheck::NEWER) &&
        (p->code == OBJ_BOOL || p->code == OBJ_INT || p->code == OBJ_UINT || p->code == OBJ_INT64);
}

// A number's kind. The text form writes a positive int32 as it writes a
// uint32, so a file that went through it may hold either.
int kindOf(int type)
{
    return type == OBJ_UINT ? static_cast<int>(OBJ_INT) : type;
}

const gvValue* findValue(const gvGroup* group, const char* name)
{
    for (const gvValue* v = group->values.head; v; v = v->next)
        if (same(nameOf(v->name), name))
            return v;
    return nullptr;
}

// The first untyped child group of that name, the one the reader enters.
const gvGroup* findPropertyGroup(const gvGroup* group, const char* name)
{
    for (const gvGroupLink* link = group->children.head; link; link = link->next)
        if (link->group->name != gvGroup::COMMENT_BLOCK && link->group->type < 0 &&
            same(nameOf(link->group->name), name))
            return link->group;
    return nullptr;
}

// The class the object reader makes of a child group, or null.
const objType* classOf(const gvGroup* group)
{
    const char* type = nameOf(group->type);
    const objType* found = objType::s_findType(Object::s_lookupAlias(type ? type : nameOf(group->name)));
    return found && found->createFunc() && !(found->flags() & objType::NOT_CREATABLE) ? found : nullptr;
}

// Whether the class knows every value and group of the group, and the group
// holds every value the class always writes.
bool readsAs(const gvGroup* group, const objType* type)
{
    const std::vector<const objProperty*> props = storedProperties(type);
    if (group->headerValues.head)
        return false;
    for (const objProperty* p : props) {
        const gvGroup* holder = groupOf(p) ? findPropertyGroup(group, groupOf(p)) : group;
        if (alwaysWritten(p) && !(holder && findValue(holder, p->name)))
            return false;
    }
    for (const gvValue* v = group->values.head; v; v = v->next)
        if (!declared(props, nullptr, nameOf(v->name)))
            return false;
    for (const gvGroupLink* link = group->children.head; link; link = link->next) {
        const gvGroup* child = link->group;
        if (child->name == gvGroup::COMMENT_BLOCK || link->itemId < 0 || classOf(child))
            continue;
        bool known = false;
        for (const objProperty* p : props)
            known = known || (child->type < 0 && same(groupOf(p), nameOf(child->name)));
        if (!known)
            return false;
    }
    return true;
}

// The first group of the document's root the object reader looks at.
gvGroup* topGroup(gvFile* document)
{
    for (gvGroupLink* link = document->root()->group->children.head; link; link = link->next)
        if (link->group->name != gvGroup::COMMENT_BLOCK && link->itemId >= 0)
            return link->group;
    return nullptr;
}

}  // namespace profileGroups

namespace {

using namespace profileGroups;

class Walk {
public:
    std::vector<std::string> problems;
    std::set<std::string> twice;

    void problem(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char text[512];
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        problems.push_back(text);
    }

    bool heldTwice(const char* name) const { return name && twice.count(lowered(name)) != 0; }

    // One group of an object: its own level (group null) or a property group.
    void checkValues(
        const gvGroup* group, const std::vector<const objProperty*>& props, const char* groupName, const char* where)
    {
        if (group->headerValues.head)
            problem("%s holds a value without a name", where);
        for (const gvValue* v = group->values.head; v; v = v->next)
            if (!declared(props, groupName, nameOf(v->name)))
                problem("%s holds the value \"%s\", which it does not know", where, nameOf(v->name));
    }

    void checkObject(const gvGroup* group, Object* object)
    {
        const objType* type = object->getType();
        const char* where = type->name();
        const std::vector<const objProperty*> props = storedProperties(type);
        checkValues(group, props, nullptr, where);

        std::set<std::string> groupsSeen, groupsTwice;
        const ObjectNode* next = object->firstChildNode();
        for (const gvGroupLink* link = group->children.head; link; link = link->next) {
            const gvGroup* child = link->group;
            if (child->name == gvGroup::COMMENT_BLOCK || link->itemId < 0)
                continue;
            const char* name = nameOf(child->name);
            bool propertyGroup = false;
            for (const objProperty* p : props)
                propertyGroup = propertyGroup || (child->type < 0 && same(groupOf(p), name));
            if (propertyGroup) {
                if (!groupsSeen.insert(lowered(name)).second && groupsTwice.insert(lowered(name)).second)
                    problem("%s holds the group \"%s\" twice", where, name);
                const std::string inside = std::string(where) + "." + name;
                checkValues(child, props, name, inside.c_str());
                if (child->children.head)
                    problem("%s holds groups it does not know", inside.c_str());
            }
            const objType* made = classOf(child);
            if (made) {
                // The reader made the object and attached it next.
                while (next && !next->child)
                    next = next->next;
                if (next && next->child->getType() == made) {
                    checkObject(child, next->child);
                    next = next->next;
                }
            } else if (!propertyGroup) {
                const char* type = nameOf(child->type);
                problem("%s holds the group \"%s\", which it does not know", where,
                    type       ? type
                        : name ? name
                               : "(no name)");
            }
        }
        // What the object holds beyond the file was made after the load.
        for (; next; next = next->next)
            if (next->child)
                problem("%s lacks its %s", where, next->child->getType()->name());

        Object* fresh = nullptr;
        for (const objProperty* p : props) {
            const char* groupName = groupOf(p);
            const gvGroup* holder = groupName ? findPropertyGroup(group, groupName) : group;
            const gvValue* stored = holder ? findValue(holder, p->name) : nullptr;
            if (alwaysWritten(p) && !stored)
                problem("%s lacks \"%s%s%s\"", where, groupName ? groupName : "", groupName ? "." : "", p->name);
            // The game writes a number with its field's own type: another one
            // is a flipped type byte, and what it reads as is no value of the
            // player's (an int32 turned float, or a float's bits as a number).
            const bool otherType = stored && p->code <= OBJ_INT64 && kindOf(stored->type) != kindOf(p->code);
            if (otherType)
                problem("%s holds \"%s%s%s\" as a number of another type", where, groupName ? groupName : "",
                    groupName ? "." : "", p->name);
            if (!otherType && !heldTwice(p->name) && !heldTwice(groupName) &&
                !(groupName && groupsTwice.count(lowered(groupName))))
                continue;
            // Read from a value that may be another's, or not the player's
            // at all: a new object's value instead.
            if (!fresh && type->createFunc())
                fresh = type->createFunc()();
            objValue value = {};
            int allocated = 0;
            if (fresh && objType::s_getValue(p, fresh, &value, &allocated))
                objType::s_setValue(p, object, &value);
            objType::s_freeValue(&value, allocated);
        }
        delete fresh;
    }
};

}  // namespace

std::vector<std::string> ProfileCheck::s_check(const char* path, Object* loaded)
{
    Walk walk;
    if (!path || !loaded)
        return walk.problems;
    // The document the settings were just read from, as the reader left it.
    GVFileIter cursor(path, GVFileIter::READ);
    gvFile* document = cursor.document();
    if (!document || !cursor.isLoaded())
        return walk.problems;
    MutexLock lock(document->mutex());
    const gvFile::PartReport part = document->partReport();
    if (!part.asked)
        return walk.problems;
    for (const char *at = document->namesHeldTwice(), *end; (end = strchr(at, '\n')); at = end + 1) {
        const std::string name = lowered(std::string(at, end).c_str());
        walk.twice.insert(name);
        walk.problem("the name \"%s\" is held twice", name.c_str());
    }
    if (part.namesMended)
        walk.problem("its table of names is damaged; the names are read from their letters");
    if (part.cut)
        walk.problem("the file is cut short or corrupt; what followed the damage is left out");
    if (part.dropped)
        walk.problem("%u groups or values that could not be read are left out", part.dropped);
    if (part.mended)
        walk.problem("%u damaged record markers or headers are read as they must be", part.mended);
    const gvGroup* root = document->root()->group;
    if (root->values.head || root->headerValues.head)
        walk.problem("the file holds values outside its settings");
    // The reader takes the first group it can make an object of.
    bool found = false;
    for (const gvGroupLink* link = root->children.head; link; link = link->next) {
        if (link->group->name == gvGroup::COMMENT_BLOCK || link->itemId < 0)
            continue;
        if (!found && classOf(link->group) == loaded->getType()) {
            found = true;
            walk.checkObject(link->group, loaded);
        } else {
            const char* name = nameOf(link->group->name);
            walk.problem("the file holds the group \"%s\" beside its settings", name ? name : "(no name)");
        }
    }
    return walk.problems;
}
