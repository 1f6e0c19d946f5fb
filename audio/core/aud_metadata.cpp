/*
 * Keeps a circular list of named data blocks in which the head and the tags are the same class.
 * addTag copies the caller's name and data into a node of its own and links it at the tail, so
 * getTag and getNumTags walk the tags in insertion order. Nodes come from create, which sets the
 * owner pointer that leads from a link back to its Metadata. They go away through freeTag, which
 * release applies to the tags first and to the head last.
 */
#include "audio/core/aud_metadata.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "audio/core/aud_global.h"
#include "audio/core/aud_string.h"

namespace AUD {

namespace {
// Text data gets room for a zero terminator.
unsigned int terminatorBytes(int dataType)
{
    if (dataType == AUD_TAGDATATYPE_STRING)
        return 1;
    if (dataType == AUD_TAGDATATYPE_STRING_UTF16 || dataType == AUD_TAGDATATYPE_STRING_UTF16BE)
        return 2;
    return 0;
}
}  // namespace

Metadata* Metadata::create()
{
    void* mem = AUD_Alloc(sizeof(Metadata));
    if (!mem)
        return nullptr;
    Metadata* m = new (mem) Metadata;
    m->mNode.owner = m;
    return m;
}

Metadata* Metadata::find(const char* name, int type, bool matchType)
{
    for (LinkedListNode* n = mNode.next; n != &mNode; n = n->next) {
        Metadata* tag = fromNode(n);
        if (AUD_strcmp(tag->mName, name) == 0 && (!matchType || tag->mType == type))
            return tag;
    }
    return nullptr;
}

AUD_RESULT Metadata::addTag(
    int type, const char* name, const void* data, unsigned int length, int dataType, bool unique)
{
    if (!name || (!data && length))
        return AUD_ERR_INVALID_PARAM;
    if (unique) {
        Metadata* existing = find(name, type, true);
        if (existing) {
            existing->mUnique = true;
            return existing->update(data, length);
        }
    }
    // A length from damaged data must not wrap the room for the terminator.
    uint64_t room = uint64_t(length) + terminatorBytes(dataType);
    // A length of 0xFFFFFFFF with a UTF-16 type gives 0x100000001 here and is refused; in 32 bits
    // it would have become 1.
    if (room > 0xFFFFFFFFu)
        return AUD_ERR_MEMORY;
    unsigned int size = static_cast<unsigned int>(room);
    Metadata* tag = create();
    if (!tag)
        return AUD_ERR_MEMORY;
    tag->mName = AUD_strdup(name);
    // The zeroed memory supplies the terminator, as memcpy fills only the first length bytes: 5
    // bytes of plain text take 6, the last left at 0. An empty block still gets one byte, so a
    // null mData can only mean failure.
    tag->mData = tag->mName ? AUD_Calloc(size ? size : 1) : nullptr;
    if (!tag->mData) {
        // A tag without its name or data must not enter the list.
        tag->freeTag();
        return AUD_ERR_MEMORY;
    }
    if (length)
        memcpy(tag->mData, data, length);
    tag->mType = type;
    tag->mDataType = dataType;
    tag->mLength = size;
    tag->mUpdated = true;
    tag->mUnique = unique;
    tag->mNode.addBefore(&mNode);
    return AUD_OK;
}

AUD_RESULT Metadata::update(const void* data, unsigned int length)
{
    if (!data && length)
        return AUD_ERR_INVALID_PARAM;
    // Equal bytes of equal length skip the reallocation, yet the tag still counts as updated
    // below.
    if (length != mLength || (length && memcmp(mData, data, length) != 0)) {
        void* fresh = AUD_Alloc(length ? length : 1);
        if (!fresh)
            return AUD_ERR_MEMORY;  // the old data stays, whole and consistent
        if (length)
            memcpy(fresh, data, length);
        AUD_Free(mData);
        mData = fresh;
        mLength = length;
    }
    mUpdated = true;
    return AUD_OK;
}

AUD_RESULT Metadata::add(Metadata* other)
{
    if (!other)
        return AUD_ERR_INVALID_PARAM;
    // Each pass unlinks the first tag, so the loop ends when other is empty. A failed update
    // returns early: that tag is already freed, and the ones behind it stay in other.
    while (!other->mNode.isEmpty()) {
        Metadata* tag = fromNode(other->mNode.next);
        tag->mNode.removeNode();
        Metadata* existing = tag->mUnique ? find(tag->mName, 0, false) : nullptr;
        if (existing) {
            AUD_RESULT r = existing->update(tag->mData, tag->mLength);
            tag->freeTag();
            if (r != AUD_OK)
                return r;
        } else
            tag->mNode.addBefore(&mNode);
    }
    return AUD_OK;
}

AUD_RESULT Metadata::getNumTags(int* count, int* updatedCount) const
{
    int all = 0;
    int updated = 0;
    for (const LinkedListNode* n = mNode.next; n != &mNode; n = n->next) {
        ++all;
        if (static_cast<const Metadata*>(n->owner)->mUpdated)
            ++updated;
    }
    if (count)
        *count = all;
    if (updatedCount)
        *updatedCount = updated;
    return AUD_OK;
}

AUD_RESULT Metadata::getTag(const char* name, int index, AUD_TAG* out)
{
    if (!out)
        return AUD_ERR_INVALID_PARAM;
    Metadata* found = nullptr;
    int seen = 0;
    for (LinkedListNode* n = mNode.next; n != &mNode && !found; n = n->next) {
        Metadata* tag = fromNode(n);
        if (name && AUD_strcmp(tag->mName, name) != 0)
            continue;
        // seen advances only for tags that passed the name test, so index 1 with a name means the
        // second tag of that name.
        if (index < 0 ? tag->mUpdated : seen++ == index)
            found = tag;
    }
    if (!found)
        return AUD_ERR_TAGNOTFOUND;
    out->type = found->mType;
    out->datatype = found->mDataType;
    out->name = found->mName;
    // The caller gets the tag's own pointers, not copies; they last until the tag's data is
    // replaced or the tag is freed.
    out->data = found->mData;
    out->datalen = found->mLength;
    out->updated = found->mUpdated ? 1 : 0;
    found->mUpdated = false;
    return AUD_OK;
}

AUD_RESULT Metadata::freeTag()
{
    AUD_Free(mName);
    AUD_Free(mData);
    // The node must leave the ring before its memory goes back, or its neighbours would point at
    // freed memory.
    mNode.removeNode();
    this->~Metadata();
    AUD_Free(this);
    return AUD_OK;
}

AUD_RESULT Metadata::release()
{
    while (!mNode.isEmpty())
        fromNode(mNode.next)->freeTag();
    return freeTag();
}

}  // namespace AUD
