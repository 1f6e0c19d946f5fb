// Binary form reader. Every count, length and index is checked against what
// is left of the data before it is used.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/common/str.h"
#include "engine/platform/file.h"
#include "engine/platform/gvfile.h"
#include "engine/platform/gvfilebinarynames.h"
#include "engine/platform/gvfileformat.h"
#include "engine/platform/log.h"

namespace {

// Value read results: kept, dropped (reading goes on), corrupt (the body fails).
enum { VALUE_CORRUPT = -1, VALUE_DROPPED = 0, VALUE_KEPT = 1 };

// A group read past under a name that is no name: its parent lets it go.
enum { GROUP_LEFT_OUT = 2 };

// Little-endian element bytes into the host's order, in place.
void toHostOrder(unsigned char* p, size_t n)
{
    uint64_t v = 0;
    for (size_t i = n; i > 0; --i)
        v = (v << 8) | p[i - 1];
    if (n == 4) {
        const uint32_t narrow = static_cast<uint32_t>(v);
        memcpy(p, &narrow, 4);
    } else {
        memcpy(p, &v, 8);
    }
}

// Whether the text form can hold a file path ("~path") or an identifier
// value as a bare word that reads back as the same kind of value: otherwise
// converting the document would give a file that no longer loads. A brace
// stands only on a line of its own there.
bool textFormHolds(const char* text, bool identifier)
{
    for (const char* p = text; *p; ++p)
        if (static_cast<unsigned char>(*p) < 0x20 || *p == '"' || *p == '{' || *p == '}' ||
            (!identifier && strchr(" \t,", *p)))
            return false;
    if (!identifier)
        return true;
    const char first = text[0];
    return first && !(first >= '0' && first <= '9') && !strchr("-~[ \t,", first) && strncmp(text, "T(", 2) != 0 &&
        strcasecmp(text, "true") != 0 && strcasecmp(text, "false") != 0 && !strstr(text, "//") && !strstr(text, "/*") &&
        !strstr(text, "*/");
}

// A record byte one flipped bit may have made of another.
bool oneBitApart(uint8_t a, uint8_t b)
{
    const unsigned differ = a ^ b;
    return differ && !(differ & (differ - 1));
}

}  // namespace

struct gvFile::BinaryReader {
    const unsigned char* p;
    size_t left;
    // The name table by index. The reader holds a reference to each name
    // and counts the ones it hands out, so the table's lock is taken once
    // to add them all rather than once per record.
    HeldName* names;
    int32_t nameCount;
    uint8_t countWidth;
    // Keep what reads whole rather than fail (a player's own file).
    bool partly;
    // Set where damage was first met, so only the innermost group goes.
    bool damaged;
    // A partial read: the data as a whole, whether what is left is known to
    // read to the document's end, and what readsToEnd found from where.
    const unsigned char* base = nullptr;
    size_t size = 0;
    bool verified = false;
    std::unordered_map<uint64_t, bool>* reaches = nullptr;

    bool bytes(void* out, size_t n)
    {
        if (n > left)
            return false;
        memcpy(out, p, n);
        p += n;
        left -= n;
        return true;
    }
    bool u8(uint8_t* v) { return bytes(v, 1); }
    bool u32(uint32_t* v)
    {
        unsigned char b[4];
        if (!bytes(b, 4))
            return false;
        *v = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
        return true;
    }
    bool i32(int32_t* v) { return u32(reinterpret_cast<uint32_t*>(v)); }
    bool count(uint32_t* v)
    {
        *v = 0;
        if (countWidth == 1) {
            uint8_t b;
            return u8(&b) && ((*v = b), true);
        }
        if (countWidth == 2) {
            unsigned char b[2];
            return bytes(b, 2) && ((*v = b[0] | (b[1] << 8)), true);
        }
        return countWidth == 4 ? u32(v) : true;
    }
    // A length-prefixed string as a new NUL-terminated text, or null.
    char* string(MemoryCategory category)
    {
        uint32_t n;
        if (!u32(&n) || n > left)
            return nullptr;
        char* text = static_cast<char*>(memAlloc(category, n + 1));
        bytes(text, n);
        text[n] = 0;
        return text;
    }
    // Name index → the name, null for index -1 or a name without an id.
    // → false for an index outside the table.
    bool name(int32_t index, HeldName** held) const
    {
        if (index < -1 || index >= nameCount)
            return false;
        *held = index >= 0 && names[index].id >= 0 ? &names[index] : nullptr;
        return true;
    }
    bool skip(size_t n)
    {
        if (n > left)
            return false;
        p += n;
        left -= n;
        return true;
    }
    bool skipString()
    {
        uint32_t n;
        return u32(&n) && skip(n);
    }
    bool index(int32_t i) const { return i >= -1 && i < nameCount; }
    size_t at() const { return static_cast<size_t>(p - base); }
    void seek(size_t offset)
    {
        p = base + offset;
        left = size - offset;
    }
    // A value record after its name index, read past as the reader reads
    // it, keeping nothing. → false where the reader finds the data corrupt.
    bool skipValue()
    {
        uint8_t type;
        uint32_t n;
        if (!u8(&type) || type > GVT_GLOBAL)
            return false;
        if (type == GVT_IDENTIFIER || type == GVT_GLOBAL)
            return skipString();
        if (!count(&n))
            return false;
        if (n >= 2) {
            if (type == GVT_STRING || type == GVT_PATH || type == GVT_FILE)
                return true;  // nothing follows the count
            return type <= GVT_INT64 && n <= left / gvFormat::ELEMENT_SIZES[type] &&
                skip(gvFormat::ELEMENT_SIZES[type] * n);
        }
        switch (type) {
        case GVT_BOOL: return skip(1);
        case GVT_INT32:
        case GVT_UINT32:
        case GVT_FLOAT: return skip(4);
        case GVT_INT64: return skip(8);
        case GVT_STRING:
        case GVT_TEXT:
        case GVT_PATH:
        case GVT_FILE: return skipString();
        default: return false;
        }
    }
    // A group's records after its name and type, read past keeping nothing.
    // → 1 at its end marker, 0 at the end of the data, -1 where corrupt.
    int skipBody(int depth)
    {
        uint8_t record;
        while (u8(&record)) {
            int32_t first, second;
            uint8_t keywordFlag;
            switch (record) {
            case gvFormat::END: return 1;
            case gvFormat::GROUP:
                if (depth >= MAX_DEPTH || !i32(&first) || !i32(&second) || !index(first) || !index(second) ||
                    skipBody(depth + 1) != 1)
                    return -1;
                break;
            case gvFormat::VALUE:
                if (!i32(&first) || !index(first) || !skipValue())
                    return -1;
                break;
            case gvFormat::GLOBAL:
                if (!i32(&first) || !index(first) || first < 0 || !skipValue() || !u8(&keywordFlag))
                    return -1;
                break;
            case gvFormat::INCLUDE:
                if (!skipString())
                    return -1;
                break;
            default: return -1;
            }
        }
        return 0;
    }
    // One record after its record byte, read past keeping nothing; a group's
    // start or end moves *level. → false where the reader finds it corrupt.
    bool step(uint8_t record, int* level)
    {
        int32_t first, second;
        uint8_t keywordFlag;
        switch (record) {
        case gvFormat::END: return (*level)-- > 0;
        case gvFormat::GROUP:
            if (*level >= MAX_DEPTH || !i32(&first) || !i32(&second) || !index(first) || !index(second))
                return false;
            ++*level;
            return true;
        case gvFormat::VALUE: return i32(&first) && index(first) && skipValue();
        case gvFormat::GLOBAL: return i32(&first) && index(first) && first >= 0 && skipValue() && u8(&keywordFlag);
        case gvFormat::INCLUDE: return skipString();
        default: return false;
        }
    }
    // Whether the records from here, read as records of a group level
    // groups deep (0: the document's own), close every group and end with
    // the data, as an undamaged document does. Every record start met on
    // the way shares the answer, so asking from many places costs about
    // one reading of the data.
    bool readsToEnd(int level) const
    {
        BinaryReader w = *this;
        std::vector<uint64_t> met;
        bool whole = false;
        for (;;) {
            const uint64_t key = (static_cast<uint64_t>(w.at()) << 8) | static_cast<uint64_t>(level);
            if (reaches) {
                const auto known = reaches->find(key);
                if (known != reaches->end()) {
                    whole = known->second;
                    break;
                }
            }
            met.push_back(key);
            uint8_t record;
            if (!w.u8(&record)) {
                whole = level == 0;
                break;
            }
            // The writer never closes the document's own body: an end there
            // is a record read one group too far out.
            if (!w.step(record, &level))
                break;
        }
        if (reaches)
            for (const uint64_t key : met)
                (*reaches)[key] = whole;
        return whole;
    }
    // Whether the record from here, after its record byte, reads as one of
    // that kind and the rest of the document after it.
    bool readsOnAs(uint8_t record, int level) const
    {
        BinaryReader w = *this;
        return w.step(record, &level) && w.readsToEnd(level);
    }
    // How far the document's body reads when it starts at data[at] under a
    // table of nameCount names: the bytes from data on, or SIZE_MAX when
    // it reads to the end of the data.
    size_t bodyReach(size_t at, size_t names) const
    {
        BinaryReader w = *this;
        w.nameCount = static_cast<int32_t>(names);
        if (!w.skip(at))
            return 0;
        int32_t name, type;
        const bool whole =
            w.i32(&name) && w.i32(&type) && w.index(name) && w.index(type) && w.skipBody(0) >= 0 && w.left == 0;
        return whole ? SIZE_MAX : static_cast<size_t>(w.p - p);
    }
    // A reference to the name for a group or value that keeps it. → its id.
    static int32_t retain(HeldName* held)
    {
        if (!held)
            return -1;
        ++held->gained;
        return held->id;
    }
};

int gvFile::loadBinary(const unsigned char* data, size_t size)
{
    BinaryReader r = {data, size, nullptr, 0, 1, m_readPartly != 0, false};
    std::unordered_map<uint64_t, bool> reaches;
    r.base = data;
    r.size = size;
    r.reaches = r.partly ? &reaches : nullptr;
    resetPartReport();
    // A body that fails without being corrupt (a missing include) fails the load silently.
    const bool header = _readHeaderBinary(r);
    int read = header ? _readGroupBinary(r, &m_rootLink, 0) : -1;
    // The document's body ends with the data, never at an end marker of
    // its own: one met with data left stops the read short of the rest.
    if (read >= 0 && r.left > 0) {
        logError("GVFile: %s: The document ends %zu bytes before its data does.\f", path(), r.left);
        read = -1;
    }
    if (header && r.partly) {
        m_partReport.asked = 1;
        noteNamesTwice(r.names, r.nameCount);
    }
    settleNames(r.names, r.nameCount, 1);
    if (r.names)
        memFree(MEM_TEMPORARY, r.names);
    if (read < 0 && header && r.partly) {
        logError("GVFile: %s: File is corrupt; what was read whole before the damage is kept.\f", path());
        m_partReport.cut = 1;
        return RESULT_LOADED;
    }
    if (read < 0)
        logError("GVFile: %s: File is corrupt.\f", path());
    return read == 1 ? RESULT_LOADED : RESULT_FAILED;
}

void gvFile::noteNamesTwice(const HeldName* names, int count)
{
    // Interning ignores case, so a name held twice comes back with one id.
    std::vector<int32_t> ids;
    for (int i = 0; i < count; ++i)
        if (names[i].id >= 0)
            ids.push_back(names[i].id);
    std::sort(ids.begin(), ids.end());
    std::string twice;
    for (size_t i = 1; i < ids.size(); ++i)
        if (ids[i] == ids[i - 1] && (i < 2 || ids[i - 2] != ids[i]))
            (twice += nameOf(ids[i])) += '\n';
    if (twice.empty())
        return;
    m_namesTwice = static_cast<char*>(memAlloc(MEM_GVF, twice.size() + 1));
    memcpy(m_namesTwice, twice.c_str(), twice.size() + 1);
}

int gvFile::_readHeaderBinary(BinaryReader& r)
{
    unsigned char magic[7];
    int32_t count;
    if (!r.bytes(magic, 7) || memcmp(magic, gvFormat::MAGIC, 7) != 0 || !r.u8(&r.countWidth) || !r.i32(&count))
        return 0;
    std::vector<gvBinaryNames::Span> spans;
    size_t end = 0;
    bool whole = gvBinaryNames::readAsWritten(r.p, r.left, count, &spans, &end);
    // One flipped bit in a length would throw away every record after it,
    // or let the table end inside the body, which then stops at the first
    // end marker it meets: a player's own file has its names found again by
    // their letters when the body they lead to reads further.
    const size_t reach = r.partly && whole ? r.bodyReach(end, spans.size()) : 0;
    if (r.partly && reach != SIZE_MAX) {
        std::vector<gvBinaryNames::Span> found;
        size_t foundEnd = 0;
        gvBinaryNames::Mended mended;
        if (gvBinaryNames::readAround(r.p, r.left, count, &found, &foundEnd, &mended) &&
            (!whole || r.bodyReach(foundEnd, found.size()) > reach)) {
            whole = true;
            spans.swap(found);
            end = foundEnd;
            m_partReport.namesMended = static_cast<uint8_t>(mended.lengths + (mended.count ? 1 : 0));
            logWarning("GVFile: %s: %s of the name table is damaged; its names are read from their letters.\f", path(),
                mended.count ? "The count" : "A length");
        }
    }
    if (!whole)
        return 0;
    m_countWidth = r.countWidth;
    // The names are read where they lie and interned together.
    HeldName* names =
        static_cast<HeldName*>(memAlloc(MEM_TEMPORARY, sizeof(HeldName) * (spans.empty() ? 1 : spans.size())));
    for (size_t i = 0; i < spans.size(); ++i)
        names[i] = HeldName {reinterpret_cast<const char*>(r.p + spans[i].at), spans[i].length, -1, 0, 0};
    internNames(names, static_cast<int>(spans.size()));
    r.names = names;
    r.nameCount = static_cast<int32_t>(spans.size());
    r.p += end;
    r.left -= end;
    return 1;
}

// → 1, 0 when a record failed but the data stayed readable, -1 when corrupt,
// GROUP_LEFT_OUT for a group a partial read read past.
int gvFile::_readGroupBinary(BinaryReader& r, gvGroupLink* link, int depth)
{
    int32_t nameIndex, typeIndex;
    HeldName *name = nullptr, *type = nullptr;
    if (!r.i32(&nameIndex) || !r.i32(&typeIndex))
        return -1;
    if (!r.name(nameIndex, &name) || !r.name(typeIndex, &type)) {
        if (!r.partly)
            return -1;
        if (depth == 0) {
            // A flipped bit in the document's own name or type: it has neither.
            name = type = nullptr;
            ++m_partReport.mended;
            logWarning(
                "GVFile: %s: The document's own header is damaged; it is read without a name or type.\f", path());
        } else {
            // The group's length still reads: it keeps what it holds, without
            // the damaged name, for the loader to tell or to name again.
            BinaryReader w = r;
            if (w.skipBody(depth) != 1 || !w.readsToEnd(depth - 1))
                return -1;
            if (!r.name(nameIndex, &name))
                name = nullptr;
            if (!r.name(typeIndex, &type))
                type = nullptr;
            m_partReport.classLost = 1;
            logWarning("GVFile: %s: A group's name or type is damaged; the group is kept without it.\f", path());
        }
    }
    // Only names the text form can hold: converting the document must give a
    // file that loads again. Only the document itself has no name.
    const bool badName = name ? !name->identifier : depth > 0 && nameIndex == -1;
    if (badName)
        logError("GVFile: %s: Invalid group name \"^G%s^^\".\f", path(), name ? name->text : "");
    const bool badType = type && !type->identifier;
    if (badType)
        logError("GVFile: %s: Invalid group type \"^G%s^^\".\f", path(), type->text);
    if (badName || badType) {
        if (!r.partly)
            return -1;
        if (depth == 0) {
            const char* bad = badName ? (name ? name->text : "") : type->text;
            return dropBadName(r, gvFormat::GROUP, depth, "group", bad) < 0 ? -1 : GROUP_LEFT_OUT;
        }
        // A group may name its class: what it holds and where it stands may
        // still tell which, so it is kept without the name.
        m_partReport.classLost = 1;
        name = badName ? nullptr : name;
        type = badType ? nullptr : type;
    }
    gvGroup* group = link->group;
    if (name && group->name < 0)
        group->name = BinaryReader::retain(name);
    if (type && group->type < 0)
        group->type = BinaryReader::retain(type);
    if (depth == 0 && r.partly)
        r.verified = r.readsToEnd(0);
    int result = 1;
    Previous previous = {SIZE_MAX, nullptr};
    for (;;) {
        const size_t at = r.at();
        uint8_t record;
        if (!r.u8(&record))
            break;
        if (record == gvFormat::END) {
            if (!r.partly || r.verified || r.left == 0 || (depth > 0 && r.readsToEnd(depth - 1))) {
                r.verified = r.partly;
                return result;
            }
            // An end that leaves the rest unreadable may be a flipped record byte.
            if (!readAsAnotherRecord(r, link, depth, at)) {
                r.seek(at + 1);
                return result;
            }
            previous = {SIZE_MAX, nullptr};
            continue;
        }
        gvValue* const lastValue = group->values.tail;
        const int read = readRecordBinary(r, link, record, depth);
        if (read >= 0) {
            result = read && result;
            previous = {record == gvFormat::VALUE ? at : SIZE_MAX,
                group->values.tail != lastValue ? group->values.tail : nullptr};
            if (previous.at != SIZE_MAX && r.partly && !r.verified && readPastOverrun(r, link, depth, previous))
                previous = {SIZE_MAX, nullptr};
            continue;
        }
        if (!r.partly)
            return -1;
        if (readAsAnotherRecord(r, link, depth, at)) {
            previous = {SIZE_MAX, nullptr};
            continue;
        }
        // A flipped end of the group.
        r.seek(at + 1);
        if (depth > 0 && oneBitApart(r.base[at], gvFormat::END) && r.readsToEnd(depth - 1)) {
            r.verified = true;
            r.damaged = false;
            ++m_partReport.mended;
            logWarning("GVFile: %s: A damaged record byte at %zu is read as the end of its group.\f", path(), at);
            return result;
        }
        if (!readOnPast(r, link, depth, at, previous))
            return -1;
        previous = {SIZE_MAX, nullptr};
    }
    return depth == 0 ? result : -1;  // only the root body may end with the data
}

// A record byte that is no record, or one whose record does not read on to
// the document's end: a kind one flipped bit away whose record does is read
// instead.
bool gvFile::readAsAnotherRecord(BinaryReader& r, gvGroupLink* link, int depth, size_t at)
{
    const uint8_t damaged = r.base[at];
    for (const uint8_t record : {gvFormat::VALUE, gvFormat::GROUP, gvFormat::GLOBAL, gvFormat::INCLUDE}) {
        r.seek(at + 1);
        if (!oneBitApart(record, damaged) || !r.readsOnAs(record, depth))
            continue;
        r.verified = true;
        r.damaged = false;
        if (readRecordBinary(r, link, record, depth) < 0)
            return false;
        ++m_partReport.mended;
        logWarning("GVFile: %s: A damaged record byte at %zu is read as the record that follows it.\f", path(), at);
        return true;
    }
    return false;
}

// A value read over the start of the records after it (a flipped count,
// length or type) when the rest no longer reads from where it ended but
// does from a record start inside it: the value goes and reading goes on
// there. → whether it went.
bool gvFile::readPastOverrun(BinaryReader& r, gvGroupLink* link, int depth, const Previous& value)
{
    const size_t after = r.at();
    if (r.readsToEnd(depth)) {
        r.verified = true;
        return false;
    }
    for (size_t next = value.at + 1; next < after; ++next) {
        r.seek(next);
        if (!r.readsToEnd(depth))
            continue;
        if (value.value) {
            settleNames(r.names, r.nameCount, 0);
            removeNamedValue(link, value.value);
        }
        r.verified = true;
        ++m_partReport.dropped;
        logWarning(
            "GVFile: %s: A damaged value at %zu read over the records after it; it is left out.\f", path(), value.at);
        return true;
    }
    r.seek(after);
    return false;
}

// A record that does not read, or a value before it that read too far or
// too short: the reading goes on from the first record start after them
// that reads to the document's end, and leaves out what lies between.
bool gvFile::readOnPast(BinaryReader& r, gvGroupLink* link, int depth, size_t at, const Previous& previous)
{
    const size_t from = (previous.at != SIZE_MAX ? previous.at : at) + 1;
    for (size_t next = from; next < r.size; ++next) {
        // Never the record that failed: a record the reader refuses where
        // the walk passes it (a global under a name without an id) would
        // be met again and again.
        r.seek(next);
        if (next == at || !r.readsToEnd(depth))
            continue;
        if (next < at && previous.value) {
            // The value before overran the records that follow it: it was the damaged one.
            settleNames(r.names, r.nameCount, 0);
            removeNamedValue(link, previous.value);
        }
        r.verified = true;
        r.damaged = false;
        ++m_partReport.dropped;
        logWarning("GVFile: %s: A damaged record at %zu is left out; reading goes on at %zu.\f", path(),
            next < at ? previous.at : at, next);
        return true;
    }
    return false;
}

// → 1, 0 for a record that failed but left the data readable, -1 when corrupt.
int gvFile::readRecordBinary(BinaryReader& r, gvGroupLink* link, int record, int depth)
{
    switch (record) {
    case gvFormat::GROUP: {
        if (depth >= MAX_DEPTH)
            return -1;
        gvGroupLink* child = addGroup(link, makeGroup());
        const int read = _readGroupBinary(r, child, depth + 1);
        if (read == GROUP_LEFT_OUT) {
            dropLastGroup(link);
            return 1;
        }
        // Under the document's top group the innermost group the damage
        // cut goes; the top group keeps what it read whole.
        if (read < 0 && r.partly && !r.damaged) {
            r.damaged = true;
            if (depth >= 1) {
                // The group gives back references the reader may not have added yet.
                settleNames(r.names, r.nameCount, 0);
                dropLastGroup(link);
                ++m_partReport.dropped;
            }
        }
        return read;
    }
    case gvFormat::VALUE: return readValueRecord(r, link, depth);
    case gvFormat::INCLUDE: return readIncludeRecord(r, link);
    case gvFormat::GLOBAL: return readGlobalRecord(r, link);
    default: return -1;
    }
}

int gvFile::readValueRecord(BinaryReader& r, gvGroupLink* link, int depth)
{
    int32_t index;
    HeldName* name;
    if (!r.i32(&index))
        return -1;
    if (!r.name(index, &name)) {
        // A damaged name whose record still reads: only that value is lost.
        BinaryReader w = r;
        if (!r.partly || !w.skipValue() || !w.readsToEnd(depth))
            return -1;
        r = w;
        ++m_partReport.dropped;
        logWarning("GVFile: %s: A value's name is damaged; the value is left out.\f", path());
        return 1;
    }
    if (name && !name->identifier) {
        logError("GVFile: %s: Invalid value name.\f", path());
        return r.partly ? dropBadName(r, gvFormat::VALUE, 0, "value", name->text) : -1;
    }
    gvValue* existing = name ? replaceNamedValue(link, name->id) : nullptr;
    if (existing)
        logWarning("GVFile: %s: Value '%s' already exists in group, replacing.\f", path(), name->text);
    gvValue* value = existing ? existing : makeValue();
    const int read = ReadValueBinary(r, value, name ? name->text : nullptr);
    if (read != VALUE_KEPT) {
        if (existing) {
            // The value gives back a reference the reader may not have added yet.
            settleNames(r.names, r.nameCount, 0);
            removeNamedValue(link, existing);
        } else {
            freeValue(value);
        }
        return read == VALUE_CORRUPT ? -1 : 1;
    }
    if (existing) {
        raiseMaxCount(value->count);
        return 1;
    }
    value->name = BinaryReader::retain(name);
    if (!name)
        addHeaderValue(link, value);
    else
        addValue(link, value);
    return 1;
}

int gvFile::readGlobalRecord(BinaryReader& r, gvGroupLink* link)
{
    int32_t index;
    HeldName* name;
    if (!r.i32(&index) || !r.name(index, &name) || !name)
        return -1;
    if (!name->identifier) {
        logError("GVFile: %s: Invalid value name.\f", path());
        return r.partly ? dropBadName(r, gvFormat::GLOBAL, 0, "value", name->text) : -1;
    }
    gvValue* value = newValue();
    const int read = ReadValueBinary(r, value, name->text);
    uint8_t keywordFlag;
    if (read == VALUE_CORRUPT || !r.u8(&keywordFlag)) {
        freeValue(value);
        return -1;
    }
    if (read == VALUE_DROPPED) {
        freeValue(value);
        return 1;
    }
    value->name = BinaryReader::retain(name);
    gvGlobalNode* node = makeNode<gvGlobalNode>();
    node->value = value;
    node->keywordFlag = keywordFlag;
    node->itemId = link->group->nextItemId++;
    if (keywordFlag == 0)
        node->registered = registerGlobal(name->text, value) ? 1 : 0;
    extrasOf(link->group)->globals.append(node);
    return 1;
}

// A record under a name the text form cannot hold: it is read past and left
// out, and so is everything it holds. → 1, or -1 when corrupt.
int gvFile::dropBadName(BinaryReader& r, int record, int depth, const char* what, const char* name)
{
    uint8_t keywordFlag;
    const bool skipped = record == gvFormat::GROUP
        ? r.skipBody(depth) == 1
        : r.skipValue() && (record != gvFormat::GLOBAL || r.u8(&keywordFlag));
    if (!skipped)
        return -1;
    ++m_partReport.dropped;
    logWarning("GVFile: %s: The %s \"^G%s^^\" is left out.\f", path(), what, name);
    return 1;
}

int gvFile::readIncludeRecord(BinaryReader& r, gvGroupLink* link)
{
    char* includePath = r.string(MEM_MAIN);
    if (!includePath)
        return -1;
    const int included = includeDocument(link, includePath);
    if (included < 0)
        logError("GVFile: %s: Include '%s' includes itself through a cycle.\f", path(), includePath);
    memFree(MEM_MAIN, includePath);
    return included == 1 ? 1 : 0;
}

// A float that is no finite number has no text form: like a text that
// spells none, the value is refused, and its setting keeps its default.
int gvFile::dropNonFinite(const char* name)
{
    if (name)
        logError("GVFile: %s: Value '%s' is not a finite number; it is dropped.\f", path(), name);
    else
        logError("GVFile: %s: A header value is not a finite number; it is dropped.\f", path());
    return VALUE_DROPPED;
}

int gvFile::ReadValueBinary(BinaryReader& r, gvValue* value, const char* name)
{
    uint8_t type;
    // The record keeps the type in a few bits: an unknown byte must not
    // wrap onto a known type.
    if (!r.u8(&type) || type > GVT_GLOBAL)
        return VALUE_CORRUPT;
    value->type = type;
    value->count = 1;
    if (type == GVT_IDENTIFIER || type == GVT_GLOBAL) {
        char* text = r.string(MEM_GVF);
        if (!text)
            return VALUE_CORRUPT;
        if (!textFormHolds(text, true)) {
            logError("GVFile: %s: Invalid value \"^G%s^^\".\f", path(), text);
            memFree(MEM_GVF, text);
            value->type = GVT_BOOL;
            return VALUE_DROPPED;
        }
        if (gvValue* global = findGlobal(text)) {
            memFree(MEM_GVF, text);
            value->type = GVT_GLOBAL;
            value->global = global;
        } else {
            value->type = GVT_IDENTIFIER;  // an unknown global keeps its name as text
            value->data.text = text;
        }
        return VALUE_KEPT;
    }
    uint32_t count;
    if (!r.count(&count))
        return VALUE_CORRUPT;
    if (count >= 2) {
        const int read = readArrayBinary(r, value, count);
        if (read == VALUE_KEPT && type == GVT_FLOAT && !gvFormat::finiteFloats(value->data.ptr, count))
            return dropNonFinite(name);
        return read;
    }
    switch (type) {
    case GVT_BOOL: return r.u8(&value->data.b) ? VALUE_KEPT : VALUE_CORRUPT;
    case GVT_INT32:
    case GVT_UINT32: return r.u32(&value->data.u) ? VALUE_KEPT : VALUE_CORRUPT;
    case GVT_FLOAT:
        if (!r.u32(&value->data.u))
            return VALUE_CORRUPT;
        return gvFormat::finiteFloats(&value->data, 1) ? VALUE_KEPT : dropNonFinite(name);
    case GVT_INT64: {
        unsigned char b[8];
        if (!r.bytes(b, 8))
            return VALUE_CORRUPT;
        value->data.i64 = static_cast<int64_t*>(memAlloc(MEM_GVF, sizeof(int64_t)));
        uint64_t v = 0;
        for (int i = 7; i >= 0; --i)
            v = (v << 8) | b[i];
        *value->data.i64 = static_cast<int64_t>(v);
        return VALUE_KEPT;
    }
    case GVT_STRING:
    case GVT_TEXT: return (value->data.text = r.string(MEM_MAIN)) ? VALUE_KEPT : VALUE_CORRUPT;
    case GVT_PATH:
    case GVT_FILE: {
        char* filePath = r.string(MEM_TEMPORARY);
        if (!filePath)
            return VALUE_CORRUPT;
        if (!textFormHolds(filePath, false)) {
            logError("GVFile: %s: Invalid file path \"^G%s^^\".\f", path(), filePath);
            memFree(MEM_TEMPORARY, filePath);
            value->type = GVT_BOOL;
            return VALUE_DROPPED;
        }
        for (char* p = filePath; *p; ++p)
            if (*p == '\\')
                *p = '/';
        int32_t id = -1;
        const int registered = File::registerPath(filePath, &id);
        memFree(MEM_TEMPORARY, filePath);
        value->data.fileId = id;
        return registered ? VALUE_KEPT : VALUE_DROPPED;
    }
    default: return VALUE_CORRUPT;
    }
}

int gvFile::readArrayBinary(BinaryReader& r, gvValue* value, uint32_t count)
{
    const int type = value->type;
    if (type == GVT_STRING || type == GVT_PATH || type == GVT_FILE) {
        logError("GVFile: ReadValueBinary: Non-numeric arrays not yet implemented.\f");
        return VALUE_DROPPED;  // nothing follows the count
    }
    if (type > GVT_INT64 || count > r.left / gvFormat::ELEMENT_SIZES[type])
        return VALUE_CORRUPT;
    unsigned char* data = static_cast<unsigned char*>(memAlloc(MEM_MAIN, gvFormat::ELEMENT_SIZES[type] * count));
    r.bytes(data, gvFormat::ELEMENT_SIZES[type] * count);
    for (size_t i = 0; type != GVT_BOOL && i < count; ++i)
        toHostOrder(data + gvFormat::ELEMENT_SIZES[type] * i, gvFormat::ELEMENT_SIZES[type]);
    value->count = count;
    value->data.ptr = data;
    return VALUE_KEPT;
}
