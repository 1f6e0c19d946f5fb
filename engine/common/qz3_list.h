/*
 * Keeps copies of values in a singly linked chain. append links each new node behind the tail, so
 * a walk from head() along next meets the values in insertion order. The destructor ends and frees
 * them all.
 */
#pragma once

#include <cstdint>

#include "engine/platform/memorymanager.h"

// Plain singly linked list of copied values, nodes from main memory.
template <class V> class qz3_list {
public:
    struct Node {
        V value;
        Node* next;
    };

    qz3_list() : m_head(nullptr), m_tail(nullptr), m_count(0) { }

    virtual void append(const V& value)
    {
        Node* n = static_cast<Node*>(memAlloc(MEM_MAIN, sizeof(Node)));
        // Only the value is constructed in place; the destructor matches this with an explicit
        // ~V() before memFree.
        new (&n->value) V(value);
        n->next = nullptr;
        if (m_tail)
            m_tail->next = n;
        else
            m_head = n;
        m_tail = n;
        ++m_count;
    }

    virtual ~qz3_list()
    {
        while (m_head) {
            // Read first, because the node is gone after memFree.
            Node* next = m_head->next;
            m_head->value.~V();
            memFree(MEM_MAIN, m_head);
            m_head = next;
        }
        m_tail = nullptr;
        m_count = 0;
    }

    qz3_list(const qz3_list&) = delete;
    qz3_list& operator=(const qz3_list&) = delete;

    Node* head() const { return m_head; }
    Node* tail() const { return m_tail; }
    int32_t count() const { return m_count; }

private:
    Node* m_head;
    Node* m_tail;
    int32_t m_count;
};
