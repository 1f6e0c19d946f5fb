#pragma once

#include <cstdint>
#include <cstring>

#include "engine/common/hashtable.h"
#include "engine/platform/memorymanager.h"

// Key of a text and a number (source file and line in the heap report).
struct qz3_mapKey {
    const char* text;
    int number;
};

// Text first (case-insensitive, null as empty), then number, ascending.
inline int qz3_compareKeys(const qz3_mapKey& a, const qz3_mapKey& b)
{
    int c = compareNames(a.text ? a.text : "", b.text ? b.text : "");
    if (c)
        return c;
    return (a.number > b.number) - (a.number < b.number);
}

// Ordered map with nodes kept in ascending key order; values start zeroed.
// V must be a trivially copyable record.
template <class K, class V, int CAT = MEM_MAIN> class qz3_map {
public:
    struct Node {
        V value;
        K key;
        Node* next;
    };

    qz3_map() : m_first(nullptr), m_count(0) { }

    ~qz3_map()
    {
        while (m_first) {
            Node* next = m_first->next;
            memFree(category(), m_first);
            m_first = next;
        }
        m_count = 0;
    }

    qz3_map(const qz3_map&) = delete;
    qz3_map& operator=(const qz3_map&) = delete;

    V& findOrInsert(const K& key)
    {
        Node* prev = nullptr;
        Node* n = m_first;
        for (; n; prev = n, n = n->next) {
            int c = qz3_compareKeys(n->key, key);
            if (c == 0)
                return n->value;
            if (c > 0)
                break;
        }
        Node* added = static_cast<Node*>(memAlloc(category(), sizeof(Node)));
        memset(static_cast<void*>(added), 0, sizeof(Node));
        added->key = key;
        added->next = n;
        if (prev)
            prev->next = added;
        else
            m_first = added;
        ++m_count;
        return added->value;
    }

    Node* first() const { return m_first; }
    int32_t count() const { return m_count; }

private:
    static MemoryCategory category() { return static_cast<MemoryCategory>(CAT); }

    Node* m_first;
    int32_t m_count;
};
