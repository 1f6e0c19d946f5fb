#ifndef AUD_METADATA_H
#define AUD_METADATA_H

#include "audio/core/aud_common.h"
#include "audio/core/aud_linkedlist.h"

namespace AUD {

// A tag list: the head and every tag are Metadata nodes of one circular
// list. A unique tag replaces a tag of the same name instead of adding a
// second one; the updated flag is set on every change and cleared by a read.
class Metadata {
public:
    // A fresh, empty list head from the pool; null when out of memory.
    static Metadata* create();

    AUD_RESULT addTag(int type, const char* name, const void* data, unsigned int length, int dataType, bool unique);
    // Moves every tag of `other` here; the caller releases `other`'s head.
    AUD_RESULT add(Metadata* other);
    AUD_RESULT getNumTags(int* count, int* updatedCount) const;
    // index < 0: the first updated tag (of that name, if given).
    AUD_RESULT getTag(const char* name, int index, AUD_TAG* tag);
    AUD_RESULT update(const void* data, unsigned int length);
    AUD_RESULT freeTag();
    AUD_RESULT release();

private:
    LinkedListNode mNode;
    int mType = 0;
    int mDataType = 0;
    char* mName = nullptr;
    void* mData = nullptr;
    unsigned int mLength = 0;
    bool mUpdated = false;
    bool mUnique = false;

    static Metadata* fromNode(LinkedListNode* node) { return static_cast<Metadata*>(node->owner); }
    Metadata* find(const char* name, int type, bool matchType);
};

}  // namespace AUD

#endif
