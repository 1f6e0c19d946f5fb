#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <strings.h>

#include "engine/common/hashtable.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "engine/platform/mutex.h"

// Creation parameters handed to a factory with a request; owned by the slot.
class FactoryParams {
public:
    virtual ~FactoryParams() { }
};

// What every factory shares whatever its asset type: the application's
// garbage-collection switch, asked before any collection.
class FactoryBase {
public:
    typedef int (*CollectionQuery)();

    // The application installs its switch here; without one collection is allowed.
    static void setCollectionQuery(CollectionQuery query) { s_collectionQuery = query; }
    static int isCollectionEnabled() { return s_collectionQuery ? s_collectionQuery() : 1; }

private:
    static inline CollectionQuery s_collectionQuery = nullptr;
};

template <class T> struct FactoryNode {
    enum { NAME_SIZE = 256 };
    char name[NAME_SIZE];
    FactoryParams* parameters;
    uint32_t handle;
    T* object;
    int32_t refCount;  // 0 unreferenced, n > 0 held n times, PINNED
    FactoryNode* next;
};

// Reference-counted cache of named assets of one type. A handle is the index
// of the asset's slot; slots nobody holds are freed by garbage collection,
// unless their name was given with the prefix "cache:".
template <class T, int CAT> class Factory : public FactoryBase {
public:
    typedef FactoryNode<T> Node;
    enum { NAME_SIZE = 32, PINNED = -2 };
    enum { FLAG_PRECREATE = 1 };

    explicit Factory(const char* name)
        : m_table(nullptr),
          m_nodes(nullptr),
          m_used(nullptr),
          m_freeHead(nullptr),
          m_freeTail(nullptr),
          m_flags(0),
          m_releaseOnZero(0),
          m_nodeCount(0)
    {
        strncpy(m_name, name ? name : "", NAME_SIZE);
        m_name[NAME_SIZE - 1] = 0;
    }

    virtual ~Factory()
    {
        garbageCollect(1);
        for (uint32_t i = 0; i < m_nodeCount; ++i) {
            destroyObject(m_nodes[i].object);
            deleteParams(m_nodes[i].parameters);
        }
        if (m_nodes)
            memFree(category(), m_nodes);
        memDelete(category(), m_table);
    }

    Factory(const Factory&) = delete;
    Factory& operator=(const Factory&) = delete;

    // → 1, or 0 when a pre-created asset cannot be made.
    int initialize(int bucketCount, int nodeCount, uint8_t flags)
    {
        MutexLock lock(m_mutex);
        if (m_nodes || nodeCount <= 0)
            return 0;
        m_nodeCount = static_cast<uint32_t>(nodeCount);
        m_table = memNew(category(), Table)(bucketCount, nodeCount);
        m_nodes = static_cast<Node*>(memAlloc(category(), sizeof(Node) * m_nodeCount));
        for (uint32_t i = 0; i < m_nodeCount; ++i)
            m_nodes[i] = Node {{0}, nullptr, i, nullptr, 0, nullptr};
        m_flags = flags;
        for (int i = nodeCount - 1; i >= 0; --i) {
            Node* node = &m_nodes[i];
            if (m_flags & FLAG_PRECREATE) {
                node->object = create(nullptr, nullptr);
                if (!node->object) {
                    logError("Factory[ ^R%s^^ ]: Out of Memory: Node %d\f", m_name, i);
                    return 0;
                }
            }
            node->next = m_freeHead;
            if (!m_freeHead)
                m_freeTail = node;
            m_freeHead = node;
        }
        return 1;
    }

    // → the handle of the named asset, created and loaded on a miss, or -1.
    int acquire(const char* name, FactoryParams* parameters = nullptr)
    {
        if (!name)
            name = "";
        const bool pin = strncasecmp(name, "cache:", 6) == 0;
        char key[Node::NAME_SIZE];
        name = cutName(pin ? name + 6 : name, key);
        beforeAcquire();
        m_mutex.lock();
        Node* node = m_table ? m_table->find(name) : nullptr;
        const bool hit = node != nullptr;
        if (hit) {
            if (node->refCount >= 0)
                ++node->refCount;
        } else {
            node = takeNode(name, parameters);
            if (!node) {
                m_mutex.unlock();
                deleteParams(parameters);
                return -1;
            }
            if (!load(node->object, node->name, node->parameters))
                return failAcquire(node);
        }
        if (pin)
            node->refCount = PINNED;
        if (!onAcquire(node->object, node->parameters))
            return failAcquire(node);
        if (hit)
            deleteParams(parameters);
        m_mutex.unlock();
        return static_cast<int>(node->handle);
    }

    // → a new slot without a name, never found by name, or -1.
    int acquireUnnamed(FactoryParams* parameters = nullptr)
    {
        m_mutex.lock();
        Node* node = takeNode(nullptr, parameters);
        if (!node) {
            m_mutex.unlock();
            deleteParams(parameters);
            return -1;
        }
        if (!load(node->object, node->name, node->parameters) || !onAcquire(node->object, node->parameters))
            return failAcquire(node);
        m_mutex.unlock();
        return static_cast<int>(node->handle);
    }

    // → the asset while its slot is held or pinned and ready, else null.
    T* get(int handle) const
    {
        const Node* node = nodeOf(handle);
        if (!node || !(node->refCount > 0 || node->refCount == PINNED) || !node->object)
            return nullptr;
        return isReady(node->object) ? node->object : nullptr;
    }

    // → the count after the release, or -1 for an unknown handle.
    int release(int handle)
    {
        MutexLock lock(m_mutex);
        Node* node = nodeOf(handle);
        return node ? releaseNode(node) : -1;
    }

    int releaseByName(const char* name)
    {
        char key[Node::NAME_SIZE];
        MutexLock lock(m_mutex);
        Node* node = (m_table && name) ? m_table->find(cutName(name, key)) : nullptr;
        return node ? releaseNode(node) : -1;
    }

    // → the slot's reference count, or 0 for an unknown handle.
    int refCount(int handle) const
    {
        const Node* node = nodeOf(handle);
        return node ? node->refCount : 0;
    }

    void garbageCollect(int force)
    {
        if (!isCollectionEnabled()) {
            if (force)
                logWarning("garbageCollect(): Garbage Collection is disabled on forceAll_\f");
            return;
        }
        MutexLock lock(m_mutex);
        Node** link = &m_used;
        while (Node* node = *link) {
            if (!force && (node->refCount == PINNED || m_releaseOnZero || !canCollect(node))) {
                link = &node->next;
                continue;
            }
            if (force && node->name[0] && node->refCount >= 1)
                logWarning("Factory[ ^R%s^^ ]: Node (^B%s^^) still has ^B%d^^ outstanding reference(s).\f", m_name,
                    node->name, node->refCount);
            *link = node->next;
            if (node->name[0] && m_table->remove(node->name) != node)
                continue;  // no longer in the table: stays out of both lists
            freeNode(node);
        }
    }

    virtual int recreate(int handle)
    {
        MutexLock lock(m_mutex);
        Node* node = nodeOf(handle);
        if (!node)
            return 0;
        T* fresh = create(node->name, node->parameters);
        if (!fresh) {
            logError("Factory[ ^R%s^^ ]: Recreate failed (^B%s^^)\f", m_name, node->name);
            return 0;
        }
        if (!canLoad(node->name, node->parameters) || !load(fresh, node->name, node->parameters) ||
            !onAcquire(fresh, node->parameters)) {
            destroyObject(fresh);
            return 0;
        }
        destroyObject(node->object);
        node->object = fresh;
        return 1;
    }

    // With release-on-zero an asset is unloaded when its last holder lets go,
    // and ordinary collection leaves the slot alone.
    void setReleaseOnZero(int on) { m_releaseOnZero = on ? 1 : 0; }
    const char* name() const { return m_name; }
    uint32_t nodeCount() const { return m_nodeCount; }
    Mutex& mutex() { return m_mutex; }

    // Per-frame hook of the owning subsystem.
    virtual void update() { }

protected:
    virtual T* create(const char* name, FactoryParams* parameters) = 0;
    // Called before the lock is taken: a factory whose loads may have to
    // wait for another thread waits here, where that thread may still
    // acquire from it meanwhile.
    virtual void beforeAcquire() { }
    virtual void onFree(Node* node) { (void)node; }
    virtual int canLoad(const char* name, FactoryParams* parameters) { return (void)name, (void)parameters, 1; }
    virtual int load(T* object, const char* name, FactoryParams* parameters)
    {
        return (void)object, (void)name, (void)parameters, 1;
    }
    virtual void unload(T* object) { (void)object; }
    virtual int onAcquire(T* object, FactoryParams* parameters) { return (void)object, (void)parameters, 1; }
    virtual int isReady(const T* object) const { return (void)object, 1; }
    virtual int canCollect(const Node* node) const { return node->refCount <= 0; }

private:
    typedef HashTable<Node*, CAT> Table;

    static MemoryCategory category() { return static_cast<MemoryCategory>(CAT); }

    // Derived factories create their assets in the factory's category.
    static void destroyObject(T* object) { memDelete(category(), object); }

    static void deleteParams(FactoryParams* parameters) { delete parameters; }

    // A slot keeps 255 bytes of a name; longer names are looked up by that much.
    static const char* cutName(const char* name, char (&key)[Node::NAME_SIZE])
    {
        strncpy(key, name, Node::NAME_SIZE);
        key[Node::NAME_SIZE - 1] = 0;
        return key;
    }

    Node* nodeOf(int handle) const
    {
        if (handle < 0 || static_cast<uint32_t>(handle) >= m_nodeCount)
            return nullptr;
        return &m_nodes[handle];
    }

    int releaseNode(Node* node)
    {
        if (node->refCount > 0 && --node->refCount == 0 && m_releaseOnZero && node->object)
            unload(node->object);
        return node->refCount;
    }

    Node* takeNode(const char* name, FactoryParams* parameters)
    {
        if (name && !canLoad(name, parameters))
            return nullptr;
        Node* node = allocNode(name, parameters, 0);
        if (!node) {
            garbageCollect(0);
            node = allocNode(name, parameters, 1);
        }
        return node;
    }

    // Gives the reference back after a failed load; the caller holds the mutex once.
    int failAcquire(Node* node)
    {
        m_mutex.unlock();
        release(static_cast<int>(node->handle));
        garbageCollect(0);
        return -1;
    }

    Node* allocNode(const char* name, FactoryParams* parameters, int log)
    {
        Node* node = m_freeHead;
        if (!node) {
            if (log)
                logError("Factory[ ^R%s^^ ]: Out of Factory Nodes (^B%s^^)\f", m_name, name ? name : "");
            return nullptr;
        }
        if (!node->object) {
            node->object = create(name, parameters);
            if (!node->object)
                return nullptr;
        }
        m_freeHead = node->next;
        if (!m_freeHead)
            m_freeTail = nullptr;
        if (node->refCount < 0) {
            logError("Factory[ ^R%s^^ ]: Alloc Hash Node (^B%s^^) with ref count: ^B%d^^\f", m_name, name ? name : "",
                node->refCount);
        } else if (node->refCount++ != 0) {
            logError("Factory[ ^R%s^^ ]: Alloc Hash Node (^B%s^^) with ref count: ^B%d^^\f", m_name, name ? name : "",
                node->refCount);
        }
        strncpy(node->name, name ? name : "", Node::NAME_SIZE);
        node->name[Node::NAME_SIZE - 1] = 0;
        if (node->parameters != parameters)
            deleteParams(node->parameters);
        node->parameters = parameters;
        node->next = m_used;
        m_used = node;
        if (node->name[0])
            m_table->insert(node->name, node);
        return node;
    }

    void freeNode(Node* node)
    {
        onFree(node);
        if (node->object)
            unload(node->object);
        if (!(m_flags & FLAG_PRECREATE)) {
            destroyObject(node->object);
            deleteParams(node->parameters);
            node->object = nullptr;
            node->parameters = nullptr;
        }
        node->next = nullptr;
        if (m_freeTail)
            m_freeTail->next = node;
        else
            m_freeHead = node;
        m_freeTail = node;
    }

    char m_name[NAME_SIZE];
    Mutex m_mutex;
    Table* m_table;
    Node* m_nodes;
    Node* m_used;
    Node* m_freeHead;
    Node* m_freeTail;
    uint8_t m_flags;
    uint8_t m_releaseOnZero;
    uint32_t m_nodeCount;
};
