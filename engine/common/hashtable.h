#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/common/pool.h"
#include "engine/platform/memorymanager.h"

// The engine's name hash: h * 33 + lower-cased byte, with '/' counted as '\'
// so both spellings of a path share a bucket. Bytes from 0x80 count as their
// negative signed value.
inline uint32_t hashName(const char* key)
{
    uint32_t h = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(key); *p; ++p) {
        int c = static_cast<signed char>(*p);
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        if (c == '/')
            c = '\\';
        h = h * 33u + static_cast<uint32_t>(c);
    }
    return h;
}

// Case-insensitive (ASCII only, whatever the locale) byte comparison;
// '/' and '\' stay different.
inline int compareNames(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        int ca = static_cast<unsigned char>(*a);
        int cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z')
            ca += 'a' - 'A';
        if (cb >= 'A' && cb <= 'Z')
            cb += 'a' - 'A';
        if (ca != cb || !ca)
            return ca - cb;
    }
}

template <class V> struct HashNode {
    enum { KEY_SIZE = 256 };

    HashNode() : poolIndex(-1), hash(0), value(nullptr), next(nullptr) { key[0] = 0; }

    // What a chain walk reads comes first, so passing a node costs one cache line.
    int32_t poolIndex;
    uint32_t hash;  // of the key as inserted, before any cut to KEY_SIZE
    V value;  // null: the node is vacant
    HashNode* next;
    char key[KEY_SIZE];
};

// Name-keyed table whose nodes come from a pool, so each entry keeps a stable
// index. Inserting never looks for an existing key: the first node of a key
// in its chain is the one find and remove reach.
template <class V, int CAT> class HashTable {
    static_assert(std::is_pointer<V>::value, "HashTable values are pointers");

public:
    typedef HashNode<V> Node;
    typedef Pool<Node, CAT> NodePool;

    HashTable(int bucketCount, int nodeCount)
        : m_bucketCount(bucketCount > 0 ? bucketCount : 0),
          m_buckets(nullptr),
          m_count(0),
          m_pool(memNew(category(), NodePool)(nodeCount, nodeCount / 4))
    {
        if (m_bucketCount > 0) {
            m_buckets = static_cast<Node**>(memAlloc(category(), m_bucketCount * sizeof(Node*)));
            memset(m_buckets, 0, m_bucketCount * sizeof(Node*));
        }
        m_pool->_addData(nodeCount);
    }

    ~HashTable()
    {
        clear(0);
        if (m_buckets)
            memFree(category(), m_buckets);
        memDelete(category(), m_pool);
    }

    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;

    // → pool index of the node holding the entry, or -1 when no node can be had.
    int insert(const char* key, V value)
    {
        Node* n = insertNode(key, value);
        return n ? n->poolIndex : -1;
    }

    // The same, → the node itself, or null.
    Node* insertNode(const char* key, V value)
    {
        if (!m_buckets)
            return nullptr;
        const uint32_t hash = hashName(key);
        Node** first = &m_buckets[hash % static_cast<uint32_t>(m_bucketCount)];
        Node* target = nullptr;
        Node* last = nullptr;
        for (Node* n = *first; n; n = n->next) {
            if (!n->value) {
                target = n;
                break;
            }
            last = n;
        }
        if (!target) {
            target = takeNode();
            if (!target)
                return nullptr;
            if (last)
                last->next = target;
            else
                *first = target;
        }
        target->value = value;
        target->hash = hash;
        const size_t length = strnlen(key, Node::KEY_SIZE - 1);
        memcpy(target->key, key, length);
        target->key[length] = 0;
        ++m_count;
        // Chains stay short however many entries come: past one per bucket
        // the buckets double. A lookup that misses walks its whole chain,
        // and in a large table every node passed is a cache miss.
        if (m_count > m_bucketCount)
            grow();
        return target;
    }

    // → the first node holding the key, or null.
    Node* findNode(const char* key) const
    {
        if (!m_buckets)
            return nullptr;
        const uint32_t hash = hashName(key);
        for (Node* n = m_buckets[hash % static_cast<uint32_t>(m_bucketCount)]; n; n = n->next)
            if (n->value && n->hash == hash && compareNames(n->key, key) == 0)
                return n;
        return nullptr;
    }

    V find(const char* key) const
    {
        Node* n = findNode(key);
        return n ? n->value : nullptr;
    }

    // → the node with this pool index while it holds an entry, or null.
    Node* nodeAt(int index) const
    {
        Node* n = m_pool->get(index);
        return (n && n->value) ? n : nullptr;
    }

    // → the removed value, or null when no node holds the key. A key inserted
    // with a null value is removed too, so the count stays true.
    V remove(const char* key)
    {
        if (!m_buckets)
            return nullptr;
        Node* prev = nullptr;
        for (Node* n = m_buckets[bucketOf(key)]; n; prev = n, n = n->next) {
            if (compareNames(n->key, key) != 0)
                continue;
            if (prev)
                prev->next = n->next;
            else
                m_buckets[bucketOf(key)] = n->next;
            V value = n->value;
            releaseNode(n);
            --m_count;
            return value;
        }
        return nullptr;
    }

    // Unlinks a node that holds an entry, found by its own address: the
    // caller that knows the node saves hashing and comparing its key.
    // → its value, or null when the node is not in the table.
    V removeNode(Node* node)
    {
        if (!m_buckets || !node || !node->value)
            return nullptr;
        Node** link = &m_buckets[node->hash % static_cast<uint32_t>(m_bucketCount)];
        while (*link && *link != node)
            link = &(*link)->next;
        if (!*link)
            return nullptr;
        *link = node->next;
        V value = node->value;
        releaseNode(node);
        --m_count;
        return value;
    }

    // Empties every bucket; with deleteValues, values are destroyed as well.
    void clear(int deleteValues)
    {
        for (int b = 0; b < m_bucketCount; ++b) {
            Node* n = m_buckets[b];
            m_buckets[b] = nullptr;
            while (n) {
                Node* next = n->next;
                if (deleteValues && n->value)
                    destroyValue(n->value);
                releaseNode(n);
                n = next;
            }
        }
        m_count = 0;
    }

    int count() const { return m_count; }
    int bucketCount() const { return m_bucketCount; }
    uint32_t bucketOf(const char* key) const { return hashName(key) % static_cast<uint32_t>(m_bucketCount); }
    const NodePool& pool() const { return *m_pool; }

private:
    static MemoryCategory category() { return static_cast<MemoryCategory>(CAT); }

    // Polymorphic values go through their virtual deleting destructor; plain
    // blocks are returned to main memory.
    static void destroyValue(V value)
    {
        typedef typename std::remove_cv<typename std::remove_pointer<V>::type>::type T;
        if constexpr (std::is_polymorphic<T>::value)
            delete value;
        else
            memFree(MEM_MAIN, const_cast<T*>(value));
    }

    // Relinks every node in order, so nodes of one key keep their order and
    // find and remove still reach the first one inserted.
    void grow()
    {
        const int64_t wanted = 2 * static_cast<int64_t>(m_bucketCount) + 1;
        if (wanted > INT32_MAX / 2)
            return;
        const int32_t count = static_cast<int32_t>(wanted);
        Node** buckets = static_cast<Node**>(memAlloc(category(), 2 * count * sizeof(Node*)));
        if (!buckets)
            return;
        Node** tails = buckets + count;
        memset(buckets, 0, 2 * count * sizeof(Node*));
        for (int32_t b = 0; b < m_bucketCount; ++b) {
            for (Node* n = m_buckets[b]; n;) {
                Node* next = n->next;
                const uint32_t to = n->hash % static_cast<uint32_t>(count);
                n->next = nullptr;
                (tails[to] ? tails[to]->next : buckets[to]) = n;
                tails[to] = n;
                n = next;
            }
        }
        // The tails share the block, so only the buckets are kept in use.
        memFree(category(), m_buckets);
        m_buckets = buckets;
        m_bucketCount = count;
    }

    Node* takeNode()
    {
        int index = m_pool->alloc();
        if (index < 0)
            return nullptr;
        Node* n = m_pool->get(index);
        n->poolIndex = index;
        n->value = nullptr;
        n->next = nullptr;
        return n;
    }

    void releaseNode(Node* n)
    {
        n->value = nullptr;
        n->next = nullptr;
        m_pool->free(n->poolIndex);
    }

    int32_t m_bucketCount;
    Node** m_buckets;
    int32_t m_count;
    NodePool* m_pool;
};
