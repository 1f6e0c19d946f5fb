#pragma once

#include <cstdint>

#include "engine/platform/gvfile.h"

// The cursor through which everything outside the GVF code reads and writes
// a document. One serialise routine serves reading (mode READ), writing
// (WRITE) and resetting to defaults (DEFAULTS): every accessor answers
// 0 nothing done, 1 read, 2 written or 17 default used.
class GVFileIter {
public:
    enum Mode { NONE = 0, READ = 1, WRITE = 2, DEFAULTS = 17 };

    // A null path takes a new unnamed document; "cache:" pins the document.
    GVFileIter(const char* path, int mode);
    // File id -1 takes a new unnamed document.
    GVFileIter(int32_t fileId, int mode);
    virtual ~GVFileIter();

    GVFileIter(const GVFileIter&) = delete;
    GVFileIter& operator=(const GVFileIter&) = delete;

    int load(int clearFirst);
    int save(int binary);
    int isLoaded() const;
    void clear();
    const char* path() const;
    int toRoot();

    int mode() const { return m_mode; }
    void setMode(int mode) { m_mode = mode; }
    gvFile* document() const { return m_document; }

    // Groups.
    int beginGroup(const char* type, const char* name);
    int beginGroup(const char* name) { return beginGroup(nullptr, name); }
    int addGroup(const char* type, const char* name);
    int addGroup(const char* name) { return addGroup(nullptr, name); }
    int endGroup();
    int endGroupIteration() { return endGroup(); }
    int firstGroup();
    int nextGroup();
    int hasGroups();
    const char* groupName() const;
    const char* groupType() const;

    // Header values, by index.
    int indexedBool(int index, bool* value, bool def);
    int indexedString(int index, char** value, const char* def, MemoryCategory category);
    int indexedStringBuffer(int index, char* buffer, int size, const char* def);
    int indexedText(int index, uint32_t** value, const char* def);
    int indexedCustom(int index, const gvCustomType* converter, void* value, const void* def);

    // Named values; reads also look in included documents and follow globals.
    int hasValue(const char* name);
    int valueBool(const char* name, bool* value, bool def);
    int valueInt32(const char* name, int32_t* value, int32_t def);
    int valueUInt32(const char* name, uint32_t* value, uint32_t def);
    int valueFloat(const char* name, float* value, float def);
    int valueInt64(const char* name, int64_t* value, int64_t def);
    int valueBoolArray(const char* name, int count, bool* values, const bool* defs);
    int valueInt32Array(const char* name, int count, int32_t* values, const int32_t* defs);
    int valueUInt32Array(const char* name, int count, uint32_t* values, const uint32_t* defs);
    int valueFloatArray(const char* name, int count, float* values, const float* defs);
    int valueInt64Array(const char* name, int count, int64_t* values, const int64_t* defs);
    int valueString(const char* name, char** value, const char* def);
    int valueStringBuffer(const char* name, char* buffer, int size, const char* def);
    int valueText(const char* name, uint32_t** value, const char* def);
    int valueFile(const char* name, int32_t* fileId, const int32_t* def);
    int valueCustom(const char* name, const gvCustomType* converter, void* value, const void* def);
    // As valueUInt32, but a stored float is reported and the default used:
    // where the number names something (a player's Id), 2.7 cut to 2 names
    // another one.
    int valueWholeUInt32(const char* name, uint32_t* value, uint32_t def);

private:
    struct IncludeEntry {
        gvGroupLink* link;
        IncludeEntry* next;
    };
    // A named value, or the header value at index when name is null.
    struct Slot {
        const char* name;
        int index;
    };

    void acquire(const char* path);
    int ready() const { return m_document && m_current; }
    // A document, a group and one of the three modes.
    int valid() const { return ready() && (m_mode == READ || m_mode == WRITE || m_mode == DEFAULTS); }
    void pushInclude(gvGroupLink* link);
    void popInclude();
    gvGroupLink* candidate(gvGroupLink* link) const;
    int createGroup(const char* type, const char* name);

    // Named reads look through includes and follow globals; header reads do neither.
    gvValue* readSlot(const Slot& slot) const;
    // A stored value the field cannot take: reported with the file and line.
    void reportUnread(const Slot& slot, const gvValue* v, const char* why) const;
    // The slot's value retyped to type and count, made when missing; writes never touch includes.
    gvValue* writeSlot(const Slot& slot, int type, uint32_t count);

    template <class V> int numeric(const Slot& slot, int type, V* value, V def);
    template <class V> int numericArray(const char* name, int type, int count, V* values, const V* defs);
    int string(const Slot& slot, char** value, const char* def, MemoryCategory category);
    int stringBuffer(const Slot& slot, char* buffer, int size, const char* def, int acceptIdentifier);
    int text(const Slot& slot, uint32_t** value, const char* def);
    int custom(const Slot& slot, const gvCustomType* converter, void* value, const void* def, int copyAlways);

    int32_t m_handle;
    gvFile* m_document;
    gvGroupLink* m_current;
    int32_t m_mode;
    IncludeEntry* m_includes;
};
