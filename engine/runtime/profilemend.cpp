// Mending the names of a player's settings file read partly.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/platform/gvfileiter.h"
#include "engine/runtime/appprofile.h"
#include "engine/runtime/object.h"
#include "engine/runtime/objtype.h"
#include "engine/runtime/profilecheck.h"
#include "engine/runtime/profilecheckgroups.h"

namespace {

using namespace profileGroups;

// The top group's class: the one class derived from base that reads what it
// holds. → null when none or more than one does.
const objType* classReading(const gvGroup* group, const objType* base)
{
    const objType* found = nullptr;
    for (const objType* type = objType::s_typeList(); type; type = type->nextType()) {
        if (!type->isA(base) || !type->createFunc() || (type->flags() & objType::NOT_CREATABLE) ||
            !readsAs(group, type))
            continue;
        // A class that adds only values a file may lack reads as its base does.
        if (!found || type->isA(found))
            found = type;
        else if (!found->isA(type))
            return nullptr;
    }
    return found;
}

// Gives the group the class it was written with: a typed group is named by
// its object and typed by its class, an untyped one named by its class.
void nameClass(gvGroup* group, const objType* type, const char* objectName)
{
    const bool named = objectName && objectName[0];
    if (group->type >= 0 || named) {
        if (named && group->name < 0)
            group->name = gvFile::intern(objectName);
        gvFile::releaseName(group->type);
        group->type = gvFile::intern(type->name());
        return;
    }
    gvFile::releaseName(group->name);
    group->name = gvFile::intern(type->name());
}

bool isPropertyGroup(const gvGroup* group, const std::vector<const objProperty*>& props)
{
    if (group->type >= 0 || group->name < 0)
        return false;
    for (const objProperty* p : props)
        if (same(groupOf(p), nameOf(group->name)))
            return true;
    return false;
}

// The records under a group read as a class are held up against those a
// new object of that class makes: a child group whose class name was damaged
// takes the one class of a record the file lacks that reads what it holds,
// and one named as another group of the file takes back its own name.
class ChildMender {
public:
    std::vector<std::string> mended;

    void walk(gvGroup* group, const Object* fresh)
    {
        const objType* type = fresh->getType();
        const std::vector<const objProperty*> props = storedProperties(type);
        mendNamesTaken(group, fresh, props);
        std::vector<gvGroup*> records;
        std::vector<const objType*> claimed;
        for (gvGroupLink* link = group->children.head; link; link = link->next) {
            gvGroup* child = link->group;
            if (child->name == gvGroup::COMMENT_BLOCK || link->itemId < 0 || isPropertyGroup(child, props))
                continue;
            records.push_back(child);
            if (const objType* made = classOf(child))
                claimed.push_back(made);
        }
        for (gvGroup* child : records)
            if (!classOf(child))
                mend(child, fresh, type, &claimed);
        for (gvGroup* child : records)
            if (!classOf(child))
                mendPropertyGroup(child, group, props, type);
        // A record a new object does not hold (a report still to be sent)
        // is known by the one class that reads what it holds.
        for (gvGroup* child : records)
            if (!classOf(child) && !isPropertyGroup(child, props) && child->values.head)
                if (const objType* reading = classReading(child, &Object::s_type)) {
                    const char* damaged = nameOf(child->name);
                    mended.push_back(std::string("the class name \"") + (damaged ? damaged : "") +
                        "\" of a record under " + type->name() + " is damaged; read as " + reading->name());
                    nameClass(child, reading, nullptr);
                }
        // Each record the file holds goes on with the new record of its class.
        std::vector<const Object*> used;
        for (gvGroup* child : records) {
            const objType* made = classOf(child);
            for (const ObjectNode* n = fresh->firstChildNode(); made && n; n = n->next) {
                if (!n->child || n->child->getType() != made ||
                    std::find(used.begin(), used.end(), n->child) != used.end())
                    continue;
                used.push_back(n->child);
                walk(child, n->child);
                break;
            }
        }
    }

private:
    // A name the group's mender may give a child: a property group's, or a
    // record's class and object name.
    struct Rename {
        gvGroup* child;
        const char* group;
        const Object* record;
    };

    static std::vector<gvGroup*> childrenOf(gvGroup* group)
    {
        std::vector<gvGroup*> out;
        for (gvGroupLink* link = group->children.head; link; link = link->next)
            if (link->group->name != gvGroup::COMMENT_BLOCK && link->itemId >= 0)
                out.push_back(link->group);
        return out;
    }

    // A group of values only, as a property group is written.
    static bool readsAsPropertyGroup(
        const gvGroup* child, const std::vector<const objProperty*>& props, const char* name)
    {
        if (child->type >= 0 || child->headerValues.head)
            return false;
        for (const gvGroupLink* link = child->children.head; link; link = link->next)
            if (link->group->name != gvGroup::COMMENT_BLOCK && link->itemId >= 0)
                return false;
        return holdsAsGroup(child, props, name);
    }

    // The object's property groups in the order its writer writes them.
    static std::vector<const char*> groupOrder(const objType* type)
    {
        std::vector<const char*> order = type->parent() ? groupOrder(type->parent()) : std::vector<const char*>();
        for (const objProperty* p = type->properties(); p; p = p->next) {
            const char* name = groupOf(p);
            if (!name || (p->flags & objProperty::TRANSIENT))
                continue;
            bool known = false;
            for (const char* seen : order)
                known = known || same(seen, name);
            if (!known)
                order.push_back(name);
        }
        return order;
    }

    static int placeOf(const std::vector<const char*>& order, const char* name)
    {
        for (size_t i = 0; i < order.size(); ++i)
            if (same(order[i], name))
                return static_cast<int>(i);
        return -1;
    }

    // Whether the property groups stand in the order they are written when
    // child is named name.
    static bool inOrder(const std::vector<gvGroup*>& children, const std::vector<const char*>& order,
        const gvGroup* child, const char* name)
    {
        int last = -1;
        for (const gvGroup* c : children) {
            const int place = placeOf(order, c == child ? name : nameOf(c->name));
            if (c->type >= 0 || place < 0)
                continue;
            if (place <= last)
                return false;
            last = place;
        }
        return true;
    }

    static size_t countOf(const std::vector<gvGroup*>& children, const objType* type)
    {
        size_t n = 0;
        for (const gvGroup* c : children)
            n += classOf(c) == type;
        return n;
    }

    // The records a new object has whose class no child of the group names.
    static std::vector<const Object*> recordsLacked(const std::vector<gvGroup*>& children, const Object* fresh)
    {
        std::vector<const Object*> out;
        for (const ObjectNode* n = fresh->firstChildNode(); n; n = n->next)
            if (n->child && !countOf(children, n->child->getType()))
                out.push_back(n->child);
        return out;
    }

    // The property groups no child holds.
    static std::vector<const char*> groupsLacked(
        const std::vector<gvGroup*>& children, const std::vector<const char*>& order)
    {
        std::vector<const char*> out;
        for (const char* name : order) {
            bool held = false;
            for (const gvGroup* c : children)
                held = held || (c->type < 0 && same(nameOf(c->name), name));
            if (!held)
                out.push_back(name);
        }
        return out;
    }

    void apply(const Rename& rename, const objType* type)
    {
        const char* damaged = nameOf(rename.child->name);
        const char* now = rename.group ? rename.group : rename.record->getType()->name();
        mended.push_back(std::string("the name of the group \"") + (damaged ? damaged : "") + "\" under " +
            type->name() + " is damaged; read as " + now);
        if (rename.group) {
            gvFile::releaseName(rename.child->name);
            rename.child->name = gvFile::intern(rename.group);
        } else {
            nameClass(rename.child, rename.record->getType(), rename.record->getName());
        }
    }

    // One flipped bit in a group's name index names it as another group the
    // file holds: one of its object's property groups, a record's class or
    // another object of its class. What it holds, and where it stands among
    // groups written in a fixed order, tell which group it was.
    void mendNamesTaken(gvGroup* group, const Object* fresh, const std::vector<const objProperty*>& props)
    {
        const objType* type = fresh->getType();
        const std::vector<const char*> order = groupOrder(type);
        mendGroupsHeldTwice(group, fresh, props, order);
        mendRecordsOfAnotherClass(group, fresh, props, order);
        mendObjectNames(group, fresh);
    }

    // A property group held twice: a copy that cannot be that group, or the
    // one copy that stands where a group the object lacks is written, is it.
    void mendGroupsHeldTwice(gvGroup* group, const Object* fresh, const std::vector<const objProperty*>& props,
        const std::vector<const char*>& order)
    {
        for (const char* name : order) {
            const std::vector<gvGroup*> children = childrenOf(group);
            std::vector<gvGroup*> copies;
            for (gvGroup* c : children)
                if (c->type < 0 && same(nameOf(c->name), name))
                    copies.push_back(c);
            if (copies.size() != 2)
                continue;
            bool misfit = false;
            for (const gvGroup* c : copies)
                misfit = misfit || !readsAsPropertyGroup(c, props, name);
            std::vector<Rename> found;
            for (gvGroup* c : copies) {
                if (misfit && readsAsPropertyGroup(c, props, name))
                    continue;
                for (const char* lacked : groupsLacked(children, order))
                    if (readsAsPropertyGroup(c, props, lacked) && (misfit || inOrder(children, order, c, lacked)))
                        found.push_back({c, lacked, nullptr});
                for (const Object* record : misfit ? recordsLacked(children, fresh) : std::vector<const Object*>())
                    if (readsAs(c, record->getType()))
                        found.push_back({c, nullptr, record});
            }
            if (found.size() == 1)
                apply(found.front(), fresh->getType());
        }
    }

    // A record that does not read as the class its name gives: a property
    // group the object lacks, or the record of another class it lacks, under
    // a damaged name. One of a class held more often than a new object holds
    // it is the one class that reads it.
    void mendRecordsOfAnotherClass(gvGroup* group, const Object* fresh, const std::vector<const objProperty*>& props,
        const std::vector<const char*>& order)
    {
        for (gvGroup* child : childrenOf(group)) {
            const objType* made = classOf(child);
            if (!made || child->type >= 0 || readsAs(child, made))
                continue;
            const std::vector<gvGroup*> children = childrenOf(group);
            std::vector<Rename> found;
            for (const char* lacked : groupsLacked(children, order))
                if (readsAsPropertyGroup(child, props, lacked))
                    found.push_back({child, lacked, nullptr});
            for (const Object* record : recordsLacked(children, fresh))
                if (readsAs(child, record->getType()))
                    found.push_back({child, nullptr, record});
            size_t inFresh = 0;
            for (const ObjectNode* n = fresh->firstChildNode(); n; n = n->next)
                inFresh += n->child && n->child->getType() == made;
            if (found.empty() && countOf(children, made) > inFresh) {
                const objType* reading = classReading(child, &Object::s_type);
                if (reading && reading != made) {
                    nameClass(child, reading, nullptr);
                    mended.push_back(std::string("the name of the group \"") + made->name() + "\" under " +
                        fresh->getType()->name() + " is damaged; read as " + reading->name());
                }
                continue;
            }
            if (found.size() == 1)
                apply(found.front(), fresh->getType());
        }
    }

    // A record named as its object (a stage table) under a name no object
    // of its class has: the one name of its class the group lacks.
    void mendObjectNames(gvGroup* group, const Object* fresh)
    {
        const std::vector<gvGroup*> children = childrenOf(group);
        for (gvGroup* child : children) {
            const objType* made = child->type >= 0 ? classOf(child) : nullptr;
            if (!made)
                continue;
            bool known = false;
            std::vector<const char*> free;
            for (const ObjectNode* n = fresh->firstChildNode(); n; n = n->next) {
                if (!n->child || n->child->getType() != made || !n->child->getName() || !n->child->getName()[0])
                    continue;
                const char* name = n->child->getName();
                known = known || same(nameOf(child->name), name);
                bool held = false;
                for (const gvGroup* c : children)
                    held = held || (c->type >= 0 && classOf(c) == made && same(nameOf(c->name), name));
                if (!held)
                    free.push_back(name);
            }
            if (known || free.size() != 1)
                continue;
            const char* damaged = nameOf(child->name);
            mended.push_back(std::string("the name of the ") + made->name() + " \"" + (damaged ? damaged : "") +
                "\" is damaged; read as " + free.front());
            gvFile::releaseName(child->name);
            child->name = gvFile::intern(free.front());
        }
    }

    // A group of values whose name was damaged (the statistics, a map's
    // counts) takes the name of the one property group the object's group
    // lacks that knows every value it holds and finds there every value it
    // always writes.
    void mendPropertyGroup(
        gvGroup* child, const gvGroup* parent, const std::vector<const objProperty*>& props, const objType* type)
    {
        if (child->type >= 0 || child->headerValues.head)
            return;
        for (const gvGroupLink* link = child->children.head; link; link = link->next)
            if (link->group->name != gvGroup::COMMENT_BLOCK && link->itemId >= 0)
                return;
        const char* found = nullptr;
        for (const objProperty* candidate : props) {
            const char* name = groupOf(candidate);
            if (!name || (found && same(found, name)) || findPropertyGroup(parent, name) ||
                !holdsAsGroup(child, props, name))
                continue;
            if (found)
                return;  // more than one reads it
            found = name;
        }
        if (!found)
            return;
        const char* damaged = nameOf(child->name);
        mended.push_back(std::string("the name of the group \"") + (damaged ? damaged : "") + "\" under " +
            type->name() + " is damaged; read as " + found);
        gvFile::releaseName(child->name);
        child->name = gvFile::intern(found);
    }

    static bool holdsAsGroup(const gvGroup* child, const std::vector<const objProperty*>& props, const char* name)
    {
        for (const gvValue* v = child->values.head; v; v = v->next)
            if (!declared(props, name, nameOf(v->name)))
                return false;
        for (const objProperty* p : props)
            if (same(groupOf(p), name) && alwaysWritten(p) && !findValue(child, p->name))
                return false;
        return true;
    }

    void mend(gvGroup* child, const Object* fresh, const objType* parent, std::vector<const objType*>* claimed)
    {
        const Object* found = nullptr;
        for (const ObjectNode* n = fresh->firstChildNode(); n; n = n->next) {
            const objType* type = n->child ? n->child->getType() : nullptr;
            if (!type || std::find(claimed->begin(), claimed->end(), type) != claimed->end() ||
                (found && found->getType() == type) || !readsAs(child, type))
                continue;
            if (found)
                return;  // more than one reads it
            found = n->child;
        }
        if (!found)
            return;
        nameClass(child, found->getType(), found->getName());
        claimed->push_back(found->getType());
        mended.push_back(std::string("the class name of a record under ") + parent->name() + " is damaged; read as " +
            found->getType()->name());
    }
};

}  // namespace

std::vector<std::string> ProfileCheck::s_mendClassNames(const char* path, const objType* base)
{
    std::vector<std::string> mended;
    if (!path || !base)
        return mended;
    GVFileIter cursor(path, GVFileIter::READ);
    gvFile* document = cursor.document();
    if (!document || !cursor.isLoaded())
        return mended;
    MutexLock lock(document->mutex());
    gvGroup* group = topGroup(document);
    if (!group || !document->partReport().asked)
        return mended;
    const objType* type = classOf(group);
    if (!type) {
        type = classReading(group, base);
        if (!type)
            return mended;
        // Written untyped, named for its class: the name is what was damaged.
        nameClass(group, type, nullptr);
        mended.push_back(std::string("the name of its class is damaged; read as ") + type->name());
    }
    if (!type->isA(base))
        return mended;
    Object* fresh = type->createFunc() ? type->createFunc()() : nullptr;
    if (!fresh)
        return mended;
    if (fresh->getType()->isA(&AppProfile::s_type))
        static_cast<AppProfile*>(fresh)->createChildren();
    ChildMender children;
    children.walk(group, fresh);
    delete fresh;
    mended.insert(mended.end(), children.mended.begin(), children.mended.end());
    return mended;
}
