/*
 * Renders a parsed document tree as one compact string, so a test can compare a whole load result
 * with a literal. gvDump walks a group's items in cursor order and calls itself for nested groups;
 * gvDumpValue renders the single values and group headers it meets. Types are spelled out too, so
 * a number read as u:5 does not match i:5.
 */
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "tests/engine/platform/gvfixture.h"

namespace {

// Indexed by the value's type, so the order must follow the GVT_ constants; gvDumpValue checks the
// upper bound first.
const char* const TYPE_CODES[] = {"b", "i", "u", "f", "l", "s", "t", "p", "file", "id", "?", "g"};

std::string element(int type, const void* p)
{
    char buf[64];
    switch (type) {
    case GVT_BOOL: return *static_cast<const uint8_t*>(p) ? "true" : "false";
    case GVT_INT32: snprintf(buf, sizeof(buf), "%d", *static_cast<const int32_t*>(p)); break;
    case GVT_UINT32: snprintf(buf, sizeof(buf), "%u", *static_cast<const uint32_t*>(p)); break;
    // Nine significant digits tell any two floats apart, and %g drops trailing zeros: 1.5 stays
    // "1.5".
    case GVT_FLOAT: snprintf(buf, sizeof(buf), "%.9g", static_cast<double>(*static_cast<const float*>(p))); break;
    default: snprintf(buf, sizeof(buf), "%" PRId64, *static_cast<const int64_t*>(p)); break;
    }
    return buf;
}

std::string name(int id)
{
    // A std::string must not be built from null, so an id without text becomes empty.
    const char* text = gvFile::nameOf(id);
    return text ? text : "";
}

}  // namespace

std::string gvDumpValue(const gvValue* v)
{
    static const size_t sizes[] = {1, 4, 4, 4, 8};
    std::string out = std::string(v->type <= GVT_GLOBAL ? TYPE_CODES[v->type] : "?") + ":";
    // Only from two elements on is the data read through ptr, stepping by the type's size: [ 1, 2
    // ] gives u:[1,2].
    if (v->type <= GVT_INT64 && v->count >= 2) {
        out += "[";
        for (uint32_t i = 0; i < v->count; ++i)
            out += (i ? "," : "") + element(v->type, static_cast<const char*>(v->data.ptr) + sizes[v->type] * i);
        return out + "]";
    }
    // i64 is itself a pointer to the number, whereas the smaller types below lie in data and need
    // its address.
    if (v->type == GVT_INT64)
        return out + element(v->type, v->data.i64);
    if (v->type <= GVT_FLOAT)
        return out + element(v->type, &v->data);
    if (v->type == GVT_PATH || v->type == GVT_FILE)
        return out + (File::getPath(v->data.fileId) ? File::getPath(v->data.fileId) : "-");
    if (v->type == GVT_GLOBAL)
        return out + name(v->global ? v->global->name : -1);
    if (v->type == GVT_IDENTIFIER && v->custom)
        return out + "<custom>";
    // Quotes inside the text are not escaped, and null text looks the same as empty text.
    return out + "\"" + (v->data.text ? v->data.text : "") + "\"";
}

std::string gvDump(const gvGroup* group)
{
    std::string out;
    gvFile::ItemCursor cursor;
    gvFile::beginItems(group, &cursor);
    for (gvItem item = gvFile::nextItem(&cursor); item.kind != gvItem::NONE; item = gvFile::nextItem(&cursor)) {
        if (!out.empty())
            out += " ";
        switch (item.kind) {
        case gvItem::VALUE: {
            const gvValue* v = static_cast<const gvValue*>(item.node);
            out += name(v->name) + "=" + gvDumpValue(v);
            break;
        }
        case gvItem::GLOBAL: {
            const gvValue* v = static_cast<const gvGlobalNode*>(item.node)->value;
            out += "global " + name(v->name) + "=" + gvDumpValue(v);
            break;
        }
        case gvItem::GROUP: {
            const gvGroup* g = static_cast<const gvGroupLink*>(item.node)->group;
            // COMMENT_BLOCK is a marker, not a name id, so it is tested before name() is called.
            if (g->name == gvGroup::COMMENT_BLOCK) {
                out += "/*{" + gvDump(g) + "}";
                break;
            }
            // "G 1.5 2" with k = 3 inside gives G(f:1.5,u:2){k=u:3}; the parentheses stay even
            // without header values, as in A(){}.
            out += (g->type >= 0 ? name(g->type) + ":" : "") + name(g->name) + "(";
            for (const gvValue* v = g->headerValues.head; v; v = v->next)
                out += (v == g->headerValues.head ? "" : ",") + gvDumpValue(v);
            out += "){" + gvDump(g) + "}";
            break;
        }
        case gvItem::INCLUDE: {
            const gvIncludeNode* inc = static_cast<const gvIncludeNode*>(item.node);
            out += "#" + std::string(inc->file ? inc->file->path() : "");
            break;
        }
        case gvItem::COMMENT: out += "//" + std::string(static_cast<const gvCommentNode*>(item.node)->text); break;
        case gvItem::NONE: break;
        }
    }
    return out;
}
