/*
 * Keeps named sets of input items, each with a handler and a chain of text bindings, and reads or
 * writes those bindings through a cursor. The declared form of a context puts itself on a
 * process-wide list; the run-time form does not. declare empties a context and has its callback
 * add the items anew. addBinding and setItemTarget act on the head item, so they must directly
 * follow the add they belong to. Stored bindings are looked up by context and item name, so the
 * items have to exist before serializeBindings reads.
 */
#include "engine/input/inpcontext.h"

#include <cstdio>
#include <new>

#include "engine/platform/gvfileiter.h"
#include "engine/platform/memorymanager.h"

namespace {

// A constant initialiser, so the list is ready before a static context's constructor pushes
// itself, whatever order those constructors run in.
inpContext* g_first = nullptr;

// Text that is too long is cut and still ends with a zero; null becomes the empty string.
void copyText(char* out, size_t size, const char* text)
{
    std::snprintf(out, size, "%s", text ? text : "");
}

void initBinding(inpBinding* binding, const char* text)
{
    copyText(binding->text, sizeof(binding->text), text);
    binding->modifierDevice = -1;
    binding->modifierInput = -1;
    binding->device = -1;
    binding->input = -1;
    binding->next = nullptr;
}

inpBinding* appendBinding(inpItem* item, const char* text)
{
    inpBinding* binding = static_cast<inpBinding*>(memAlloc(MEM_MAIN, sizeof(inpBinding)));
    initBinding(binding, text);
    // The first binding is embedded in the item, so the walk has a start even when nothing is
    // chained. Appending at the end keeps the order that the Binding_N keys number.
    inpBinding* last = &item->binding;
    while (last->next)
        last = last->next;
    last->next = binding;
    return binding;
}

}  // namespace

// parentName is kept as a pointer, so the string must outlive the context; the name is copied and
// cut to 63 characters. The callback is not run here.
inpContext::inpContext(int priority, const char* name, const char* parentName, DeclareCallback declare)
    : m_parentName(parentName),
      m_parent(nullptr),
      m_priority(priority),
      m_declare(declare),
      m_items(nullptr),
      m_runtime(0),
      m_next(nullptr)
{
    copyText(m_name, sizeof(m_name), name);
    s_push(this);
}

inpContext::inpContext(int priority, const char* name, inpContext* parent)
    : m_parentName(nullptr),
      m_parent(parent),
      m_priority(priority),
      m_declare(nullptr),
      m_items(nullptr),
      m_runtime(1),
      m_next(nullptr)
{
    copyText(m_name, sizeof(m_name), name);
}

inpContext::~inpContext()
{
    clearItems();
    // A declared context that goes away (a module unloaded, a test's scope)
    // must not stay on the list the input subsystem walks.
    if (!m_runtime)
        s_unlink(this);
}

inpContext* inpContext::s_first()
{
    return g_first;
}

void inpContext::s_push(inpContext* context)
{
    context->m_next = g_first;
    g_first = context;
}

int inpContext::s_unlink(inpContext* context)
{
    // Walking the links rather than the contexts lets the head be removed like any other entry.
    for (inpContext** link = &g_first; *link; link = &(*link)->m_next) {
        if (*link == context) {
            *link = context->m_next;
            context->m_next = nullptr;
            return 1;
        }
    }
    return 0;
}

inpItem* inpContext::addItem(inpContext* context, const char* name, const char* description, int kind,
    inpHandler handler, const char* binding, int flags)
{
    // The value initialisation zeroes what is not set below, so target starts as null. description
    // is kept as a pointer and must stay valid as long as the item.
    inpItem* item = new (memAlloc(MEM_MAIN, sizeof(inpItem))) inpItem();
    copyText(item->name, sizeof(item->name), name);
    item->description = description;
    initBinding(&item->binding, binding);
    item->context = context;
    item->flags = flags;
    item->handler = handler;
    item->kind = kind;
    item->next = context->m_items;
    context->m_items = item;
    return item;
}

inpItem* inpContext::addAction(inpContext* context, const char* name, const char* description, inpButtonHandler handler,
    const char* binding, int flags)
{
    return addItem(context, name, description, INP_BUTTON, handler, binding, flags);
}

inpItem* inpContext::addTrigger(inpContext* context, const char* name, const char* description,
    inpTriggerHandler handler, const char* binding, int flags)
{
    return addItem(context, name, description, INP_TRIGGER, handler, binding, flags);
}

inpItem* inpContext::addAxis(inpContext* context, const char* name, const char* description, inpAxisHandler handler,
    const char* binding, int flags)
{
    return addItem(context, name, description, INP_AXIS, handler, binding, flags);
}

inpItem* inpContext::addChar(inpContext* context, const char* name, const char* description, inpCharHandler handler,
    const char* binding, int flags)
{
    // Set by member name: a converting constructor for this type would have the same signature as
    // the button handler's.
    inpHandler h;
    h.character = handler;  // the same signature as a button handler
    return addItem(context, name, description, INP_CHAR, h, binding, flags);
}

inpItem* inpContext::addTouches(inpContext* context, const char* name, const char* description,
    inpTouchesHandler handler, const char* binding, int flags)
{
    return addItem(context, name, description, INP_TOUCHES, handler, binding, flags);
}

void inpContext::addBinding(inpContext* context, const char* text)
{
    inpItem* item = context->m_items;
    if (!item)
        return;
    // An item added with an empty text gets its embedded binding filled first; only further texts
    // are chained.
    if (!item->binding.text[0])
        copyText(item->binding.text, sizeof(item->binding.text), text);
    else
        appendBinding(item, text);
}

inpItem* inpContext::setItemTarget(inpContext* context, void* target)
{
    inpItem* item = context->m_items;
    if (item)
        item->target = target;
    return item;
}

void inpContext::freeItem(inpItem* item)
{
    inpBinding* extra = item->binding.next;
    while (extra) {
        inpBinding* next = extra->next;
        memFree(MEM_MAIN, extra);
        extra = next;
    }
    memFree(MEM_MAIN, item);
}

void inpContext::clearItems()
{
    while (m_items) {
        inpItem* next = m_items->next;
        freeItem(m_items);
        m_items = next;
    }
}

void inpContext::declare()
{
    // Clearing first keeps a repeated declare from doubling the items; pointers to the old ones
    // are dead afterwards.
    clearItems();
    if (m_declare)
        m_declare();
}

bool inpContext::hasSavedItems(const inpContext* context)
{
    for (const inpItem* item = context->m_items; item; item = item->next)
        if (!(item->flags & inpItem::FIXED))
            return true;
    return false;
}

void inpContext::serializeItem(inpItem* item, GVFileIter* cursor)
{
    const bool reading = cursor->mode() == GVFileIter::READ;
    char key[32];
    char value[inpBinding::TEXT_SIZE];
    int number = 1;
    for (inpBinding* binding = &item->binding; binding; binding = binding->next, ++number) {
        std::snprintf(key, sizeof(key), "Binding_%d", number);
        if (!reading) {
            cursor->valueStringBuffer(key, binding->text, sizeof(binding->text), binding->text);
            continue;
        }
        // Read into a copy: a missing value leaves the code's text as it is.
        if (cursor->valueStringBuffer(key, value, sizeof(value), "") == GVFileIter::READ)
            copyText(binding->text, sizeof(binding->text), value);
    }
    if (!reading)
        return;
    // number carries on from the first loop. With two bindings declared and Binding_1 to Binding_3
    // stored, the first loop replaces two texts, this one appends the third and ends at the
    // missing Binding_4.
    for (;; ++number) {
        std::snprintf(key, sizeof(key), "Binding_%d", number);
        if (cursor->valueStringBuffer(key, value, sizeof(value), "") != GVFileIter::READ)
            break;
        appendBinding(item, value);
    }
}

int inpContext::serializeBindings(GVFileIter* cursor)
{
    if (!cursor || !hasSavedItems(this))
        return 1;
    if (!cursor->beginGroup("inpContext", m_name))
        return 0;
    for (inpItem* item = m_items; item; item = item->next) {
        if (item->flags & inpItem::FIXED)
            continue;
        // When reading, an item without a group keeps the bindings from the code. endGroup is
        // called only for a group that was opened.
        if (!cursor->beginGroup("inpItem", item->name))
            continue;
        serializeItem(item, cursor);
        cursor->endGroup();
    }
    cursor->endGroup();
    return 1;
}
