#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/platform/gvarena.h"
#include "engine/platform/memorymanager.h"
#include "engine/platform/mutex.h"

class File;

// Value codes; the same numbers are the type byte of the binary form.
enum gvValueType {
    GVT_BOOL = 0,
    GVT_INT32 = 1,
    GVT_UINT32 = 2,
    GVT_FLOAT = 3,
    GVT_INT64 = 4,
    GVT_STRING = 5,
    GVT_TEXT = 6,
    GVT_PATH = 7,
    GVT_FILE = 8,
    GVT_IDENTIFIER = 9,
    GVT_UNUSED = 10,
    GVT_GLOBAL = 11
};

// Converter that keeps an identifier value as a value of its own kind
// (an enumeration stored as a word, a registered entry ...).
struct gvCustomType {
    const char* name;
    // text → value; 1 or 0.
    int (*read)(void* value, const char* text);
    // value → new text in MEM_MAIN, or null; may be null when the kind is read-only.
    char* (*write)(const void* value);
    void (*copy)(void* target, const void* source);
    void* (*alloc)(MemoryCategory category);
    void (*free)(MemoryCategory category, void* value);
};

union gvData {
    uint64_t raw;  // clears every member at once
    uint8_t b;
    int32_t i;
    uint32_t u;
    float f;
    int32_t fileId;
    void* ptr;
    char* text;
    int64_t* i64;
};

struct gvValue {
    // Where a value lives: a record or data in its document's store is given
    // back with the document, never on its own.
    enum { RECORD_IN_ARENA = 1, DATA_IN_ARENA = 2 };

    int32_t name;  // -1: header value, or released
    int32_t itemId;  // place among its group's body items; -1: header value
    gvData data;
    uint32_t count;  // types 0-8: 1 scalar, n >= 2 array
    int32_t type : 5;  // gvValueType
    uint32_t arena : 3;  // RECORD_IN_ARENA, DATA_IN_ARENA
    uint32_t line : 24;  // text line it was read from (0: not read from text), for reports
    // Which one holds is told by the type.
    union {
        const gvCustomType* custom;  // type 9: the converter holding the value, or null for plain text
        gvValue* global;  // type 11: the referenced global's value
    };
    // The next value of its group's list: a value is in one list at most,
    // and a list node of its own would cost a large document a fifth more
    // memory.
    gvValue* next;
};

struct gvGroup;
class gvFile;

struct gvGlobalNode {
    gvValue* value;
    uint8_t keywordFlag;  // non-zero: written without the keyword, never registered
    uint8_t registered;  // the value belongs to the global table
    gvGlobalNode* next;
    int32_t itemId;
    uint8_t inArena;
};

struct gvIncludeNode {
    int32_t cacheIndex;
    gvFile* file;
    gvIncludeNode* next;
    int32_t itemId;
    uint8_t inArena;
};

struct gvCommentNode {
    char* text;
    gvCommentNode* next;
    int32_t itemId;
    uint8_t inArena;  // the node and its text
};

// A child group in its parent's list; item id -1 marks a top-level group of
// an included document, which the including one neither frees nor writes.
struct gvGroupLink {
    gvGroup* group;
    gvGroupLink* next;
    gvGroupLink* parent;
    int32_t itemId;
    uint8_t inArena;
};

template <class N> struct gvList {
    N* head;
    N* tail;
    void append(N* node)
    {
        node->next = nullptr;
        if (tail)
            tail->next = node;
        else
            head = node;
        tail = node;
    }
};

// The items few groups hold, kept apart so a group is 80 bytes.
struct gvGroupExtras {
    gvList<gvGlobalNode> globals;
    gvList<gvIncludeNode> includes;
    gvList<gvCommentNode> comments;
};

struct gvGroup {
    enum { COMMENT_BLOCK = -2 };
    // inArena: 0 its own block, IN_STORE, or LINK_AFTER when the store also
    // holds the link the group joins right after the record.
    enum { IN_STORE = 1, LINK_AFTER = 2 };
    int32_t name;  // -1 root, COMMENT_BLOCK
    int32_t type;  // -1 none
    gvFile* owner;
    gvList<gvValue> headerValues;
    gvList<gvValue> values;
    gvList<gvGroupLink> children;
    // Null until the group holds a global, an include or a comment; in the
    // store of the document that added them.
    gvGroupExtras* extras;
    int32_t nextItemId;
    uint8_t inArena;
};

// One body item in source order, as both writers walk them.
struct gvItem {
    enum Kind { NONE, VALUE, GLOBAL, GROUP, INCLUDE, COMMENT };
    Kind kind;
    const void* node;
};

// A GVF document: a tree of typed, named groups read from the text or the
// binary form. Every public operation holds the document's recursive mutex.
class gvFile {
public:
    enum { RESULT_FAILED = 0, RESULT_LOADED = 1, RESULT_WRITTEN = 2, RESULT_NOT_FOUND = 17 };
    enum { MAX_DEPTH = 200 };

    explicit gvFile(const char* path);
    virtual ~gvFile();

    gvFile(const gvFile&) = delete;
    gvFile& operator=(const gvFile&) = delete;

    int load(int clearFirst);
    // Reads a document held in memory; the path (file id) only names it in messages and includes.
    int loadBuffer(const unsigned char* data, size_t size, int clearFirst);
    int save(int binary);
    // The document in either form as a new MEM_MAIN buffer; → 2 or 0.
    int saveToMemory(int binary, unsigned char** data, size_t* size);
    // Asked for by the loader of a player's own file before it loads: a
    // binary read that meets damage keeps what was read whole (a cut group
    // is left out, one under a name that is no identifier kept without that
    // name) instead of failing. Everything else stays strict: a partial read of shipped data
    // or of a save would play on with half of it.
    void setReadPartly(int partly) { m_readPartly = partly ? 1 : 0; }
    // What the last binary load left out; all zero for a whole read.
    struct PartReport {
        uint32_t dropped;  // groups and values left out
        uint8_t cut;  // the data ended, or turned corrupt, before the document did
        uint8_t classLost;  // a group's name or type was no identifier: the group is kept without it
        uint8_t asked;  // the last load read the binary form and asked for a partial read
        uint8_t namesMended;  // lengths or the count of the name table put right by the names' letters
        uint32_t mended;  // damaged record bytes, and the document's own damaged header, read as they must be
    };
    PartReport partReport() const { return m_partReport; }
    // The names the last binary load's table holds twice (ignoring case),
    // each followed by '\n'; "" when none. Only a partial read looks.
    const char* namesHeldTwice() const { return m_namesTwice ? m_namesTwice : ""; }
    void clear();
    int isLoaded();

    int fileId() const { return m_fileId; }
    const char* path() const;
    gvGroupLink* root() { return &m_rootLink; }
    Mutex& mutex() { return m_mutex; }
    uint32_t maxCount() const { return m_maxCount; }

    // Group and value operations; the caller holds the document's mutex.
    gvGroupLink* addGroup(gvGroupLink* parent, gvGroup* group);
    static gvGroupLink* findGroup(gvGroupLink* parent, const char* type, const char* name);
    static gvGroupLink* firstGroup(gvGroupLink* link);
    static gvGroupLink* nextGroup(gvGroupLink* link);
    int addHeaderValue(gvGroupLink* link, gvValue* value);
    static gvValue* headerValue(gvGroupLink* link, int index);
    int addValue(gvGroupLink* link, gvValue* value);
    static gvValue* findValue(gvGroupLink* link, const char* name, int throughIncludes, int* foundInInclude);
    static void releaseValue(gvValue* value);
    static int typesCompatible(int first, int second);
    void raiseMaxCount(uint32_t count);

    static gvGroup* newGroup();
    static gvValue* newValue();
    static void freeValue(gvValue* value);
    // The same from the document's own store, given back with the document.
    gvGroup* makeGroup();
    gvValue* makeValue();
    // Frees a string, text or identifier text before the value takes another.
    static void freeText(gvValue* value, MemoryCategory category);
    // Frees a group that was never linked into a document.
    static void freeGroup(gvGroup* group);

    // Process-wide names (case-insensitive) and globals.
    static int intern(const char* text);
    static void retainName(int id);
    static void releaseName(int id);
    // Many releases under one lock.
    static void releaseNames(const int32_t* ids, int count);

    // A name a reader holds one reference to, with the references it has
    // handed out since and not yet added to the table.
    struct HeldName {
        const char* text;  // in: the name's bytes; out: the table's spelling, null without an id
        uint32_t length;  // in: bytes at text
        int32_t id;  // out: -1 when the name could not be interned
        int32_t gained;
        uint8_t identifier;  // out: the name is an identifier
    };
    // Interns every name under one lock.
    static void internNames(HeldName* names, int count);
    // Adds the gained references under one lock; with giveBack the holder's
    // own references go back as well.
    static void settleNames(HeldName* names, int count, int giveBack);

    // → the id of an interned name without taking a reference, or -1.
    static int findName(const char* text);
    static const char* nameOf(int id);
    static gvValue* findGlobal(const char* name);
    static uint32_t globalValue(const char* name);
    static void* globalValuePtr(const char* name);
    static int registerGlobal(const char* name, gvValue* value);
    static void createTables();
    static void destroyTables();
    static int tablesExist();

    static int isIdentifier(const char* text);
    static int isIdentifier(const char* text, size_t length);

    // Body items of a group in item-id order; start with a zeroed cursor.
    struct ItemCursor {
        const gvValue* value;
        const gvGlobalNode* global;
        const gvGroupLink* group;
        const gvIncludeNode* include;
        const gvCommentNode* comment;
    };
    static void beginItems(const gvGroup* group, ItemCursor* cursor);
    static gvItem nextItem(ItemCursor* cursor);

    // Converter or identifier text of a value; new text in MEM_MAIN or null.
    static char* identifierText(const gvValue* value);

    // Reader and writer state of the form files.
    struct TextState;
    struct BinaryReader;
    struct Output;
    struct NameBatch;

private:
    template <class T> T* makeNode()
    {
        T* node = static_cast<T*>(m_arena.takeZeroed(sizeof(T)));
        node->inArena = 1;
        return node;
    }
    // The group's extras, made on first use.
    gvGroupExtras* extrasOf(gvGroup* group)
    {
        if (!group->extras)
            group->extras = static_cast<gvGroupExtras*>(m_arena.takeZeroed(sizeof(gvGroupExtras)));
        return group->extras;
    }
    // Every field written, none read: setting the bit fields on zeroed
    // memory would read back a word still waiting on the zeroing stores.
    static gvValue* blankValue(void* memory, uint8_t arena);
    // Room for a value's data: from the store unless the value may outlive
    // the document (a registered global's).
    void* valueData(gvValue* value, size_t size, MemoryCategory category, bool ownStore);
    static void releaseData(gvValue* value);
    // Whether releaseData has anything to give back.
    static bool holdsData(const gvValue* value);

    int loadData(const unsigned char* data, size_t size);
    void emptyRoot();
    void _clearGroup(gvGroup* group, NameBatch* names = nullptr);
    static void freeLinkedGroup(gvGroupLink* link, NameBatch* names);

    // Text form.
    struct Line;  // a trimmed line where it lies in the text
    int loadText(const unsigned char* data, size_t size);
    int _parseText(TextState& s, gvGroupLink* link, int inComment, int depth);
    int parseLine(TextState& s, gvGroupLink* link, const Line& line, int depth);
    int parseValueLine(TextState& s, gvGroupLink* link, const Line& line);
    int parseGroupHeader(TextState& s, gvGroupLink* link, const Line& line, int depth, gvGroupLink** child);
    int parseInclude(TextState& s, gvGroupLink* link, const Line& line);
    int _parseValue(TextState& s, const char** cursor, const char* end, const char* lineText, gvValue* value);
    int parseArray(TextState& s, const char** cursor, const char* end, const char* lineText, gvValue* value);
    void skipGroupBody(TextState& s);
    static bool _nextLine(TextState& s, Line* line);

    // Text writer.
    int saveText(Output& out);
    int writeBody(Output& w, const gvGroup* group, int depth);
    int writeItem(Output& w, const gvItem& item, int depth);
    int writeGroupLine(Output& w, const gvGroup* group, int depth);

    // Binary form.
    int loadBinary(const unsigned char* data, size_t size);
    int _readHeaderBinary(BinaryReader& r);
    int _readGroupBinary(BinaryReader& r, gvGroupLink* link, int depth);
    int readRecordBinary(BinaryReader& r, gvGroupLink* link, int record, int depth);
    int readValueRecord(BinaryReader& r, gvGroupLink* link, int depth);
    // The record read last in a group body: where it started when it was a
    // value, and the value when it added one.
    struct Previous {
        size_t at;
        gvValue* value;
    };
    bool readAsAnotherRecord(BinaryReader& r, gvGroupLink* link, int depth, size_t at);
    bool readOnPast(BinaryReader& r, gvGroupLink* link, int depth, size_t at, const Previous& previous);
    bool readPastOverrun(BinaryReader& r, gvGroupLink* link, int depth, const Previous& value);
    int readGlobalRecord(BinaryReader& r, gvGroupLink* link);
    int readIncludeRecord(BinaryReader& r, gvGroupLink* link);
    int ReadValueBinary(BinaryReader& r, gvValue* value, const char* name);
    int readArrayBinary(BinaryReader& r, gvValue* value, uint32_t count);
    int dropBadName(BinaryReader& r, int record, int depth, const char* what, const char* name);
    void noteNamesTwice(const HeldName* names, int count);
    // Unlinks and frees the parent's last child group.
    void dropLastGroup(gvGroupLink* parent);
    void resetPartReport();
    int dropNonFinite(const char* name);
    int saveBinary(Output& out);
    void _collectNames(Output& w, const gvGroup* group, int depth);
    int _writeGroupBinary(Output& w, const gvGroup* group, int depth);
    int WriteValueBinary(Output& w, const gvValue* value);

    // Shared by both readers.
    int includeDocument(gvGroupLink* link, const char* includePath);
    gvValue* replaceNamedValue(gvGroupLink* link, int nameId);
    void removeNamedValue(gvGroupLink* link, gvValue* value);
    int writeFile(int binary);

    gvGroupLink m_rootLink;
    gvGroup m_root;
    int32_t m_fileId;
    uint8_t m_loaded;
    uint8_t m_bom;
    Mutex m_mutex;
    uint32_t m_maxCount;
    uint8_t m_countWidth;
    uint8_t m_readPartly;
    PartReport m_partReport;
    char* m_namesTwice;
    gvArena m_arena;
};

// The store's side of every record a parse adds, inline in the readers.

inline gvValue* gvFile::blankValue(void* memory, uint8_t arena)
{
    gvValue* v = static_cast<gvValue*>(memory);
    v->name = -1;
    v->itemId = -1;
    v->type = 0;
    v->data.raw = 0;
    v->count = 1;
    v->arena = arena;
    v->line = 0;
    v->custom = nullptr;
    v->next = nullptr;
    return v;
}

static_assert(
    sizeof(gvValue) == 40 && sizeof(gvGroup) == 80, "records stay small: a large document's memory is mostly these");
static_assert(sizeof(gvGroup) % alignof(gvGroupLink) == 0, "a link taken with its group lies right after it");

inline gvValue* gvFile::makeValue()
{
    return blankValue(m_arena.take(sizeof(gvValue)), gvValue::RECORD_IN_ARENA);
}

// Field by field: a block clear of this size is a string instruction that
// costs more than the stores.
inline gvGroup* gvFile::makeGroup()
{
    gvGroup* g = static_cast<gvGroup*>(m_arena.take(sizeof(gvGroup) + sizeof(gvGroupLink)));
    g->name = -1;
    g->type = -1;
    g->owner = nullptr;
    g->headerValues = {nullptr, nullptr};
    g->values = {nullptr, nullptr};
    g->children = {nullptr, nullptr};
    g->extras = nullptr;
    g->nextItemId = 0;
    g->inArena = gvGroup::LINK_AFTER;
    return g;
}

inline void* gvFile::valueData(gvValue* value, size_t size, MemoryCategory category, bool ownStore)
{
    if (!ownStore)
        return memAlloc(category, size);
    value->arena |= gvValue::DATA_IN_ARENA;
    return m_arena.take(size);
}

inline void gvFile::raiseMaxCount(uint32_t count)
{
    if (count > m_maxCount)
        m_maxCount = count;
}

inline gvGroupLink* gvFile::addGroup(gvGroupLink* parent, gvGroup* group)
{
    gvGroupLink* link;
    if (group->inArena == gvGroup::LINK_AFTER) {
        group->inArena = gvGroup::IN_STORE;
        link = reinterpret_cast<gvGroupLink*>(group + 1);
        link->inArena = 1;
    } else {
        link = makeNode<gvGroupLink>();
    }
    group->owner = this;
    link->group = group;
    link->parent = parent;
    link->itemId = parent->group->nextItemId++;
    parent->group->children.append(link);
    return link;
}

inline int gvFile::addHeaderValue(gvGroupLink* link, gvValue* value)
{
    value->itemId = -1;
    link->group->headerValues.append(value);
    raiseMaxCount(value->count);
    return 1;
}

inline int gvFile::addValue(gvGroupLink* link, gvValue* value)
{
    value->itemId = link->group->nextItemId++;
    link->group->values.append(value);
    if (value->type != GVT_IDENTIFIER && value->type != GVT_GLOBAL)
        raiseMaxCount(value->count);
    return 1;
}
