#pragma once

#include <cstdint>

#include "engine/common/linkedlist.h"
#include "engine/runtime/object.h"

// A style-map rule: the style file ("File") for objects of a class ("Type",
// null for every class) that ask for the rule's name (a nameless rule serves
// every object).
class objStyle : public Object {
public:
    typedef LinkedList<objStyle*, MEM_TEMPORARY> List;

    static objType s_type;

    objStyle();
    objType* getType() const override { return &s_type; }

    objType* getStyleType() const { return m_styleType; }
    int32_t getFile() const { return m_file; }

    // The best rule among the objects from first on for an object of the
    // class asking for the name (null or "" for none); distance gets the
    // winner's distance, -1 when none applies.
    static objStyle* s_findBestStyle(const ObjectNode* first, const objType* type, const char* name, int* distance);
    // Appends every rule for the class, one of its ancestors or every class, in list order.
    static void s_findStyles(const ObjectNode* first, const objType* type, List* result);

    // → the rule's distance from the class and name, or -1 when it does not apply.
    int distanceTo(const objType* type, const char* name) const;

    objType* m_styleType;
    int32_t m_file;
};
