/*
 * Declares the two stored properties of a style rule and picks the rule that fits an object best.
 * Each candidate is scored by distanceTo(), where lower is closer and -1 rules it out, and the
 * best search keeps the lowest score while walking the sibling list. The full search does no
 * scoring and tests only the class.
 */
#include "engine/runtime/objstyle.h"

#include <strings.h>

namespace {

void objStyleDeclare(objType* type)
{
    type->addCustom("Type", OBJ_OFFSET(objStyle, m_styleType), &objType::s_objectTypeConverter, nullptr);
    type->addFile("File", OBJ_FILEPATH, OBJ_OFFSET(objStyle, m_file), "Interface Style Files (*.uis)");
}

// Parent steps from the class up to the ancestor, or -1 when it is none.
int classDistance(const objType* type, const objType* ancestor)
{
    int steps = 0;
    for (const objType* t = type; t; t = t->parent(), ++steps)
        if (t == ancestor)
            return steps;
    return -1;
}

const objStyle* asStyle(const Object* object)
{
    return (object && object->getType()->isA(&objStyle::s_type)) ? static_cast<const objStyle*>(object) : nullptr;
}

}  // namespace

objType objStyle::s_type("objStyle", &Object::s_type, objCreate<objStyle>, objStyleDeclare);

objStyle::objStyle() : m_styleType(nullptr), m_file(-1) { }

// Class steps count first, then one more if a name was asked for and the rule has none. A rule set
// two classes up scores 2 when its name matches and 3 when it is nameless. A rule without a class
// adds 0 steps, the same as an exact class.
int objStyle::distanceTo(const objType* type, const char* name) const
{
    int distance = 0;
    if (m_styleType && m_styleType != type) {
        distance = classDistance(type, m_styleType);
        if (distance < 0)
            return -1;
    }
    const bool asks = name && name[0];
    if (!m_name[0])
        return distance + (asks ? 1 : 0);
    return (asks && strcasecmp(m_name, name) == 0) ? distance : -1;
}

objStyle* objStyle::s_findBestStyle(const ObjectNode* first, const objType* type, const char* name, int* distance)
{
    const objStyle* best = nullptr;
    int bestDistance = -1;
    for (const ObjectNode* n = first; n; n = n->next) {
        const objStyle* rule = asStyle(n->child);
        const int d = rule ? rule->distanceTo(type, name) : -1;
        if (d < 0)
            continue;
        // On a tie the first stays, but a named rule beats a nameless one.
        const bool better = !best || d < bestDistance || (d == bestDistance && rule->m_name[0] && !best->getName()[0]);
        if (better) {
            best = rule;
            bestDistance = d;
        }
    }
    if (distance)
        *distance = bestDistance;
    return const_cast<objStyle*>(best);
}

void objStyle::s_findStyles(const ObjectNode* first, const objType* type, List* result)
{
    if (!result)
        return;
    for (const ObjectNode* n = first; n; n = n->next) {
        const objStyle* rule = asStyle(n->child);
        // No name is asked here, so named rules are listed too.
        if (rule && (!rule->m_styleType || classDistance(type, rule->m_styleType) >= 0))
            result->append(const_cast<objStyle*>(rule));
    }
}
