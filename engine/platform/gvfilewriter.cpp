// Text form writer, and the file write both forms end in.
#include <cinttypes>
#include <cstdio>

#include "engine/common/str.h"
#include "engine/platform/file.h"
#include "engine/platform/gvfileoutput.h"
#include "engine/platform/gvtoken.h"
#include "engine/platform/log.h"

namespace {

// Nine significant digits bring every float back exactly; the text always
// holds a "." so the reader takes it as a float again. Only finite floats
// come here (gvWritable).
void formatFloat(float f, char* out, size_t size)
{
    char digits[48];
    snprintf(digits, sizeof(digits), "%.9g", static_cast<double>(f));
    if (strchr(digits, '.')) {
        snprintf(out, size, "%s", digits);
        return;
    }
    // With no "." in it, the text is a whole number or a bare exponent form. 3 becomes "3.0";
    // 1e+10 is cut at the "e" and put together again as "1.0e+10".
    char* exponent = strchr(digits, 'e');
    if (exponent) {
        *exponent = 0;
        snprintf(out, size, "%s.0e%s", digits, exponent + 1);
    } else {
        snprintf(out, size, "%s.0", digits);
    }
}

// Reads element i of data as an array of the given type, so a scalar is simply element 0.
// Everything not named in the switch is read as int64, so callers must pass numeric types only;
// writeValueText checks that first.
void formatElement(int type, const void* data, uint32_t i, char* out, size_t size)
{
    switch (type) {
    case GVT_BOOL: snprintf(out, size, "%s", static_cast<const uint8_t*>(data)[i] ? "true" : "false"); break;
    case GVT_INT32: snprintf(out, size, "%d", static_cast<const int32_t*>(data)[i]); break;
    case GVT_UINT32: snprintf(out, size, "%u", static_cast<const uint32_t*>(data)[i]); break;
    case GVT_FLOAT: formatFloat(static_cast<const float*>(data)[i], out, size); break;
    default: snprintf(out, size, "%" PRId64 "i64", static_cast<const int64_t*>(data)[i]); break;
    }
}

// Where a scalar's data is: the data word itself, or the int64 block.
const void* scalarData(const gvValue* v)
{
    return v->type == GVT_INT64 ? static_cast<const void*>(v->data.i64) : static_cast<const void*>(&v->data);
}

void indent(gvFile::Output& out, int depth)
{
    for (int i = 0; i < depth; ++i)
        out.text("   ");
}

// The escaped copy belongs to this function and goes back to MEM_MAIN once it has been appended.
void quoted(gvFile::Output& out, const char* open, const char* text, const char* close)
{
    char* escaped = gvEscape(text);
    out.text(open);
    out.text(escaped);
    out.text(close);
    memFree(MEM_MAIN, escaped);
}

// → 1, or 0 when the value has no text form.
int writeValueText(gvFile::Output& out, const gvValue* v)
{
    // Room enough for the longest number: the lowest int64 takes 20 characters plus the "i64"
    // suffix.
    char number[64];
    // Depends on the enum order: every type up to GVT_INT64 must be one formatElement can print.
    if (v->type <= GVT_INT64) {
        // Counts 0 and 1 both take the scalar form; brackets start at two elements, as in "[ 1, 2,
        // 3 ]".
        if (v->count < 2) {
            formatElement(v->type, scalarData(v), 0, number, sizeof(number));
            out.text(number);
            return 1;
        }
        out.text("[ ");
        for (uint32_t i = 0; i < v->count; ++i) {
            // Array elements are always behind data.ptr, whatever their type, so scalarData is not
            // used here.
            formatElement(v->type, v->data.ptr, i, number, sizeof(number));
            out.text(i ? ", " : "");
            out.text(number);
        }
        out.text(" ]");
        return 1;
    }
    if (v->count >= 2 && v->type <= GVT_FILE) {
        logError("GVFile: WriteValue: Non-numeric arrays not yet implemented.\f");
        return 0;
    }
    switch (v->type) {
    case GVT_STRING: quoted(out, "\"", v->data.text, "\""); return 1;
    case GVT_TEXT: quoted(out, "T( \"", v->data.text, "\" )"); return 1;
    case GVT_PATH:
    case GVT_FILE: {
        // The value holds just a file id, so the path is looked up at write time. An id without a
        // path leaves a lone "~".
        const char* p = File::getPath(v->data.fileId);
        out.text("~");
        out.text(p ? p : "");
        return 1;
    }
    case GVT_IDENTIFIER:
    case GVT_GLOBAL: {
        char* text = gvFile::identifierText(v);
        if (!text)
            return 0;
        out.text(text);
        memFree(MEM_MAIN, text);
        return 1;
    }
    default: return 0;
    }
}

// Values and globals run together and are set off only after a group or an include. Anything else
// gets a blank line before it, unless it comes first or follows a comment, which keeps a comment
// attached to the item below it.
bool needsBlankLine(gvItem::Kind kind, gvItem::Kind previous, bool first)
{
    if (kind == gvItem::VALUE || kind == gvItem::GLOBAL)
        return previous == gvItem::GROUP || previous == gvItem::INCLUDE;
    return !first && previous != gvItem::COMMENT;
}

}  // namespace

// The whole file is built in memory before the disk is touched, so a failed save leaves the
// existing file as it was.
int gvFile::writeFile(int binary)
{
    Output out;
    if (!(binary ? saveBinary(out) : saveText(out)))
        return RESULT_FAILED;
    // What the file holds already is not written again (the preferences
    // are saved at every change of player and at the end, mostly unchanged).
    if (File::holdsBytes(path(), out.data, out.size))
        return RESULT_WRITTEN;
    // Written aside and renamed, so a full disk or a kill keeps the old file.
    if (!File::writeAtomically(path(), out.data, out.size))
        return RESULT_FAILED;
    return RESULT_WRITTEN;
}

// On success the caller owns the block, which comes from MEM_MAIN. On failure *data stays null and
// *size 0.
int gvFile::saveToMemory(int binary, unsigned char** data, size_t* size)
{
    MutexLock lock(m_mutex);
    *data = nullptr;
    *size = 0;
    Output out;
    if (!(binary ? saveBinary(out) : saveText(out)))
        return RESULT_FAILED;
    *data = static_cast<unsigned char*>(memAlloc(MEM_MAIN, out.size + 1));
    // The block is one byte longer than the size reported; that last byte is not filled in here.
    memcpy(*data, out.data, out.size);
    *size = out.size;
    return RESULT_WRITTEN;
}

int gvFile::saveText(Output& out)
{
    // UTF-8 byte order mark. The root group follows it as a bare body, without a name line or
    // braces.
    static const unsigned char BOM[3] = {0xEF, 0xBB, 0xBF};
    out.put(BOM, 3);
    return writeBody(out, &m_root, 0);
}

// Recurses through writeItem and writeGroupLine, one depth further for each nested group. A 0 from
// any level stops the loops above it and fails the whole save.
int gvFile::writeBody(Output& out, const gvGroup* group, int depth)
{
    ItemCursor cursor;
    beginItems(group, &cursor);
    gvItem::Kind previous = gvItem::NONE;
    bool first = true;
    for (gvItem item = nextItem(&cursor); item.kind != gvItem::NONE; item = nextItem(&cursor)) {
        if (needsBlankLine(item.kind, previous, first))
            out.text("\r\n");
        if (!writeItem(out, item, depth))
            return 0;
        // Also set for a value that writeItem skipped. Its blank line is already out by then, so
        // the next value does not add a second one.
        previous = item.kind;
        first = false;
    }
    return 1;
}

// Returns 1 to carry on, which includes items left out on purpose, and 0 to give up the save.
int gvFile::writeItem(Output& out, const gvItem& item, int depth)
{
    switch (item.kind) {
    case gvItem::VALUE:
    case gvItem::GLOBAL: {
        const bool global = item.kind == gvItem::GLOBAL;
        const gvValue* v =
            global ? static_cast<const gvGlobalNode*>(item.node)->value : static_cast<const gvValue*>(item.node);
        if (!gvWritable(v, path()))
            return 1;
        // Remembers where the line starts, since indent, name and " = " go out before it is known
        // whether the value has a text form.
        const size_t mark = out.size;
        indent(out, depth);
        if (global)
            out.text(static_cast<const gvGlobalNode*>(item.node)->keywordFlag ? "  " : "global ");
        out.text(nameOf(v->name) ? nameOf(v->name) : "");
        out.text(" = ");
        if (!writeValueText(out, v)) {
            // Only an identifier without text is dropped with a warning; any other failure ends
            // the save.
            if (v->type != GVT_IDENTIFIER)
                return 0;
            logWarning("GVFile: %s: Failed to write custom type.\f", path());
            // Going back to the mark removes the half-written line from the output.
            out.size = mark;
            return 1;
        }
        out.text("\r\n");
        return 1;
    }
    case gvItem::GROUP: return writeGroupLine(out, static_cast<const gvGroupLink*>(item.node)->group, depth);
    case gvItem::INCLUDE: {
        // Just the path is written; the included file's own items are not saved from here.
        const gvIncludeNode* inc = static_cast<const gvIncludeNode*>(item.node);
        indent(out, depth);
        out.text("# ");
        out.text(inc->file ? inc->file->path() : "");
        out.text("\r\n");
        return 1;
    }
    case gvItem::COMMENT:
        indent(out, depth);
        out.text("// ");
        out.text(static_cast<const gvCommentNode*>(item.node)->text);
        out.text("\r\n");
        return 1;
    case gvItem::NONE: break;
    }
    return 1;
}

// The opening line is type, name and header values, as in "A B 5", followed by the braced body one
// level deeper.
int gvFile::writeGroupLine(Output& out, const gvGroup* group, int depth)
{
    indent(out, depth);
    // A comment block is stored as a group with a reserved name. Its items are written like any
    // body, but between comment marks, and its type and header values are not written.
    if (group->name == gvGroup::COMMENT_BLOCK) {
        out.text("/*\r\n");
        if (!writeBody(out, group, depth + 1))
            return 0;
        indent(out, depth);
        out.text("*/\r\n");
        return 1;
    }
    if (group->type >= 0) {
        out.text(nameOf(group->type));
        out.text(" ");
    }
    out.text(nameOf(group->name) ? nameOf(group->name) : "");
    int index = 0;
    for (const gvValue* v = group->headerValues.head; v; v = v->next) {
        // Unlike a value in a body, an unwritable header value fails the save: leaving it out
        // would move the ones after it forward.
        if (!gvHeaderWritable(v, index++, !v->next, true, group, path()))
            return 0;
        out.text(" ");
        if (!writeValueText(out, v))
            return 0;
    }
    out.text("\r\n");
    // An empty group keeps its braces unless header values show it is one:
    // a line of bare words alone does not read back as a group.
    ItemCursor cursor;
    // Looks at the first item only. writeBody starts a cursor of its own, so nothing is lost from
    // the body.
    beginItems(group, &cursor);
    if (nextItem(&cursor).kind == gvItem::NONE && group->headerValues.head)
        return 1;
    indent(out, depth);
    out.text("{\r\n");
    if (!writeBody(out, group, depth + 1))
        return 0;
    indent(out, depth);
    out.text("}\r\n");
    return 1;
}
