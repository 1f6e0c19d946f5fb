// Binary form writer.
#include <cstring>

#include "engine/platform/file.h"
#include "engine/platform/gvfileformat.h"
#include "engine/platform/gvfileoutput.h"
#include "engine/platform/log.h"

namespace {

// Gives id the next free place in the name table unless it has one already. nameIndex maps an id
// to its place and names maps a place back to its id, so a repeated id keeps its first place. A
// negative id means no name and takes none.
void addName(gvFile::Output& out, int32_t id)
{
    if (id < 0)
        return;
    if (id >= out.nameCapacity) {
        // Room is made for id itself and as much again: id 10 arriving at a capacity of 10 gives
        // 22 slots.
        const int32_t grown = (id + 1) * 2;
        int32_t* index = static_cast<int32_t*>(memAlloc(MEM_TEMPORARY, sizeof(int32_t) * grown));
        int32_t* names = static_cast<int32_t*>(memAlloc(MEM_TEMPORARY, sizeof(int32_t) * grown));
        // Slots past the old capacity must hold -1, since the test below takes anything from 0 up
        // as a place already given.
        for (int32_t i = 0; i < grown; ++i)
            index[i] = i < out.nameCapacity ? out.nameIndex[i] : -1;
        if (out.nameCount)
            memcpy(names, out.names, sizeof(int32_t) * out.nameCount);
        memFree(MEM_TEMPORARY, out.nameIndex);
        memFree(MEM_TEMPORARY, out.names);
        out.nameIndex = index;
        out.names = names;
        out.nameCapacity = grown;
    }
    if (out.nameIndex[id] < 0) {
        out.nameIndex[id] = out.nameCount;
        out.names[out.nameCount++] = id;
    }
}

// The -1 for an id without a place becomes 0xFFFFFFFF once the callers cast it for u32.
int32_t indexOf(const gvFile::Output& out, int32_t id)
{
    return (id >= 0 && id < out.nameCapacity) ? out.nameIndex[id] : -1;
}

void noteCount(gvFile::Output& out, const gvValue* v)
{
    if (v->type <= GVT_FILE && v->count > out.largestCount)
        out.largestCount = v->count;
}

// Writes only the low countWidth bytes, lowest first: 300 at width 2 goes out as 0x2C 0x01. The
// width must already fit the largest count, or upper bytes are lost.
void putCount(gvFile::Output& out, uint32_t count)
{
    const unsigned char b[4] = {static_cast<unsigned char>(count), static_cast<unsigned char>(count >> 8),
        static_cast<unsigned char>(count >> 16), static_cast<unsigned char>(count >> 24)};
    out.put(b, out.countWidth);
}

// Element bytes in little-endian order.
void putElements(gvFile::Output& out, int type, const void* data, uint32_t count)
{
    const size_t size = gvFormat::ELEMENT_SIZES[type];
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (uint32_t i = 0; i < count; ++i, p += size) {
        uint64_t v = 0;
        if (size == 1)
            v = *p;
        else if (size == 4) {
            // Four bytes copied straight into the 64-bit v would land in its upper half on a
            // big-endian machine, so they pass through a 32-bit variable.
            uint32_t narrow;
            memcpy(&narrow, p, 4);
            v = narrow;
        } else {
            memcpy(&v, p, 8);
        }
        for (size_t b = 0; b < size; ++b)
            out.byte(static_cast<uint8_t>(v >> (8 * b)));
    }
}

}  // namespace

// Names and counts are collected before anything is written, because the count width and the name
// table precede the body that relies on both. A root without name and type starts the body with
// eight 0xFF bytes, the mark gvBinaryNames::rootStarts checks for.
int gvFile::saveBinary(Output& out)
{
    _collectNames(out, &m_root, 0);
    const uint32_t largest = out.largestCount > m_maxCount ? out.largestCount : m_maxCount;
    // A largest count of 255 still fits one byte, 256 takes two and 65536 takes four.
    out.countWidth = largest < 256 ? 1 : largest < 65536 ? 2 : 4;
    out.put(gvFormat::MAGIC, sizeof(gvFormat::MAGIC));
    out.byte(out.countWidth);
    out.u32(static_cast<uint32_t>(out.nameCount));
    for (int32_t i = 0; i < out.nameCount; ++i)
        out.string(nameOf(out.names[i]));
    return _writeGroupBinary(out, &m_root, 0);
}

// Must reach each name the body refers to, as _writeGroupBinary only looks places up and writes
// 0xFFFFFFFF for a name not collected.
void gvFile::_collectNames(Output& out, const gvGroup* group, int depth)
{
    addName(out, group->name);
    addName(out, group->type);
    for (const gvValue* v = group->headerValues.head; v; v = v->next)
        noteCount(out, v);
    for (const gvValue* v = group->values.head; v; v = v->next) {
        addName(out, v->name);
        noteCount(out, v);
    }
    for (const gvGlobalNode* n = group->extras ? group->extras->globals.head : nullptr; n; n = n->next) {
        addName(out, n->value->name);
        noteCount(out, n->value);
    }
    for (const gvGroupLink* l = group->children.head; l; l = l->next)
        if (l->itemId >= 0 && l->group->name != gvGroup::COMMENT_BLOCK)
            _collectNames(out, l->group, depth + 1);
}

// Returns 0 at the first failure, with the bytes written so far left in out. The caller writes the
// GROUP and END tags around a child, so the root has neither.
int gvFile::_writeGroupBinary(Output& out, const gvGroup* group, int depth)
{
    out.u32(static_cast<uint32_t>(indexOf(out, group->name)));
    out.u32(static_cast<uint32_t>(indexOf(out, group->type)));
    int index = 0;
    for (const gvValue* v = group->headerValues.head; v; v = v->next) {
        // A header value that cannot be written ends the whole save, whereas an unwritable item in
        // the loop below is just skipped.
        if (!gvHeaderWritable(v, index++, !v->next, false, group, path()))
            return 0;
        out.byte(gvFormat::VALUE);
        if (!WriteValueBinary(out, v))
            return 0;
    }
    ItemCursor cursor;
    beginItems(group, &cursor);
    for (gvItem item = nextItem(&cursor); item.kind != gvItem::NONE; item = nextItem(&cursor)) {
        if (item.kind == gvItem::VALUE) {
            if (!gvWritable(static_cast<const gvValue*>(item.node), path()))
                continue;
            out.byte(gvFormat::VALUE);
            if (!WriteValueBinary(out, static_cast<const gvValue*>(item.node)))
                return 0;
        } else if (item.kind == gvItem::GLOBAL) {
            const gvGlobalNode* node = static_cast<const gvGlobalNode*>(item.node);
            if (!gvWritable(node->value, path()))
                continue;
            out.byte(gvFormat::GLOBAL);
            if (!WriteValueBinary(out, node->value))
                return 0;
            out.byte(node->keywordFlag);
        } else if (item.kind == gvItem::GROUP) {
            const gvGroup* child = static_cast<const gvGroupLink*>(item.node)->group;
            if (child->name == gvGroup::COMMENT_BLOCK)
                continue;
            out.byte(gvFormat::GROUP);
            if (!_writeGroupBinary(out, child, depth + 1))
                return 0;
            out.byte(gvFormat::END);
        } else if (item.kind == gvItem::INCLUDE) {
            const gvIncludeNode* inc = static_cast<const gvIncludeNode*>(item.node);
            out.byte(gvFormat::INCLUDE);
            // An include without a file still writes a string, an empty one, so the tag is always
            // followed by one.
            out.string(inc->file ? inc->file->path() : "");
        }
    }
    return 1;
}

int gvFile::WriteValueBinary(Output& out, const gvValue* v)
{
    out.u32(static_cast<uint32_t>(v->name >= 0 ? indexOf(out, v->name) : -1));
    out.byte(static_cast<uint8_t>(v->type));
    // These two types go out as text with no count before it. The text belongs to this function,
    // which frees it once written.
    if (v->type == GVT_IDENTIFIER || v->type == GVT_GLOBAL) {
        char* text = identifierText(v);
        if (!text)
            return 0;
        out.string(text);
        memFree(MEM_MAIN, text);
        return 1;
    }
    putCount(out, v->count);
    if (v->type <= GVT_INT64) {
        // Two or more elements are reached through data.ptr, while a count of 0 or 1 is read from
        // the value itself and writes one element either way.
        const void* data = v->count >= 2 ? v->data.ptr
            : v->type == GVT_INT64       ? static_cast<const void*>(v->data.i64)
                                         : static_cast<const void*>(&v->data);
        putElements(out, v->type, data, v->count >= 2 ? v->count : 1);
        return 1;
    }
    if (v->count >= 2) {
        if (v->type != GVT_TEXT)
            logError("GVFile: WriteValueBinary: Non-numeric arrays not yet implemented.\f");
        return 1;
    }
    if (v->type == GVT_STRING || v->type == GVT_TEXT)
        out.string(v->data.text);
    else if (v->type == GVT_PATH || v->type == GVT_FILE)
        out.string(File::getPath(v->data.fileId));
    return 1;
}
