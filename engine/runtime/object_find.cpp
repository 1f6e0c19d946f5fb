// Finding objects by path.
#include <cstring>

#include "engine/common/hashtable.h"
#include "engine/platform/log.h"
#include "engine/runtime/object.h"

namespace {

const char DEEP[] = "...";
const size_t DEEP_LENGTH = sizeof(DEEP) - 1;

bool isDeep(const char* path)
{
    return strncmp(path, DEEP, DEEP_LENGTH) == 0;
}

void logUnknown(const char* path)
{
    logError("Object::find(): Unknown name: ^R%s^^\f", path);
}

}  // namespace

// Picks one of three searches by prefix: "...a.b" looks for a.b at any depth below start, ":a.b"
// matches from the root's children, and a plain path matches from start's own children. The first
// match wins, and a null type accepts all types.
Object* Object::find(Object* start, const objType* type, const char* path, int log)
{
    if (!start || !path)
        return nullptr;
    Object* result = nullptr;
    // The limit counts the terminator, because _findPath copies the path into a buffer of
    // PATH_SIZE characters.
    if (strlen(path) >= PATH_SIZE) {
        // Longer paths cannot be taken apart without cutting them.
        if (log)
            logUnknown(path);
        return nullptr;
    }
    if (isDeep(path)) {
        if (_findDeep(start, &result, type, path + DEEP_LENGTH))
            return result;
        if (log)
            logUnknown(path);
        return nullptr;
    }
    if (path[0] == ':') {
        Object* root = start->getRoot();
        const char* rest = path + 1;
        if (!isDeep(rest)) {
            root->_findChild(&result, type, rest, 0, log);
            return result;
        }
        // The start's own branch below the root first, then the whole tree.
        Object* branch = start;
        // Climbs to the ancestor directly below the root: for root > A > B > start it stops at A.
        // When start is the root itself, branch stays the root and the branch search is skipped.
        while (branch->m_parent && branch->m_parent != root)
            branch = branch->m_parent;
        if (branch != root && _findDeep(branch, &result, type, rest + DEEP_LENGTH))
            return result;
        if (_findDeep(root, &result, type, rest + DEEP_LENGTH))
            return result;
        if (log)
            logUnknown(path);
        return nullptr;
    }
    start->_findChild(&result, type, path, 0, log);
    return result;
}

int Object::findObject(Object* start, Object** out, const char* path, int log)
{
    Object* found = find(start, nullptr, path, log);
    if (out)
        *out = found;
    return found ? 1 : 0;
}

// At every object its own children are tried before their subtrees.
int Object::_findDeep(Object* start, Object** result, const objType* type, const char* path)
{
    if (start->_findChild(result, type, path, 0, 0))
        return 1;
    // A match ends the loop through its condition instead of returning, so endWalk still pairs
    // with beginWalk.
    start->beginWalk();
    int found = 0;
    for (ObjectNode* n = start->m_head; n && !found; n = n->next)
        if (n->child)
            found = _findDeep(n->child, result, type, path);
    start->endWalk();
    return found;
}

int Object::_findChild(Object** result, const objType* type, const char* path, int depth, int log)
{
    int found = 0;
    beginWalk();
    for (ObjectNode* n = m_head; n && !found; n = n->next)
        if (n->child)
            found = n->child->_findPath(result, type, path, depth + 1, log);
    endWalk();
    // Nested calls arrive with a depth above 0, so a failed search is reported once, by the
    // outermost call.
    if (!found && depth == 0 && log)
        logError("Object::_findChild(): Unknown name: ^R%s^^\f", path);
    return found;
}

// Consumes one path component: on a name match the children get the remainder, otherwise the
// search fails here unless this object is nameless.
int Object::_findPath(Object** result, const objType* type, const char* path, int depth, int log)
{
    if (!result || !path)
        return 0;
    const size_t length = strlen(path);
    if (length >= PATH_SIZE)
        return 0;
    char component[PATH_SIZE];
    memcpy(component, path, length + 1);
    char* dot = strchr(component, '.');
    const char* rest = nullptr;
    if (dot) {
        *dot = 0;
        // Points into the caller's path, not the cut copy: for "ab.c" the dot is at offset 2, so
        // rest is path + 3, "c".
        rest = path + (dot - component) + 1;
    }
    if (compareNames(component, m_name) == 0) {
        if (!rest && (!type || getType()->isA(type))) {
            *result = this;
            return 1;
        }
        // With the last component matched but the type wrong, the empty path goes on to nameless
        // children, which can still supply an object of the wanted type.
        return _findChild(result, type, rest ? rest : "", depth, log);
    }
    // A nameless object is transparent: its children are searched with the whole path.
    if (m_name[0])
        return 0;
    return _findChild(result, type, path, depth, log);
}
