#pragma once

#include <cstdint>

#include "engine/platform/memorymanager.h"

template <class V> struct ListNode {
    V value;
    ListNode* next;
};

template <class V, int CAT> class LinkedList;

// Walks a LinkedList. Registered with the list while it lives, so a removal
// moves it back to the removed node's predecessor instead of leaving it on
// freed memory; next() then continues with the node after the removed one.
template <class V, int CAT> class Iterator {
public:
    explicit Iterator(LinkedList<V, CAT>& list)
        : m_list(&list), m_node(list.head()), m_beforeHead(false), m_prev(nullptr), m_next(list.m_iterators)
    {
        if (m_next)
            m_next->m_prev = this;
            // The destructor takes this iterator off the list again, which the
            // compiler cannot see through when it inlines the constructor alone.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif
        list.m_iterators = this;
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif
    }

    ~Iterator()
    {
        if (m_prev)
            m_prev->m_next = m_next;
        else
            m_list->m_iterators = m_next;
        if (m_next)
            m_next->m_prev = m_prev;
    }

    Iterator(const Iterator&) = delete;
    Iterator& operator=(const Iterator&) = delete;

    ListNode<V>* node() const
    {
        return m_node;
    }
    V value() const
    {
        return m_node->value;
    }

    void next()
    {
        if (m_node)
            m_node = m_node->next;
        else if (m_beforeHead)
            m_node = m_list->head();
        m_beforeHead = false;
    }

    void first()
    {
        m_node = m_list->head();
        m_beforeHead = false;
    }

private:
    friend class LinkedList<V, CAT>;

    void moveBack(ListNode<V>* predecessor)
    {
        m_node = predecessor;
        m_beforeHead = (predecessor == nullptr);
    }

    LinkedList<V, CAT>* m_list;
    ListNode<V>* m_node;
    bool m_beforeHead;  // stood on a removed head: next() goes to the new head
    Iterator* m_prev;
    Iterator* m_next;
};

// Singly linked list whose removals keep registered iterators valid.
template <class V, int CAT> class LinkedList {
public:
    typedef ListNode<V> Node;

    LinkedList() : m_head(nullptr), m_tail(nullptr), m_count(0), m_iterators(nullptr) { }

    ~LinkedList()
    {
        while (m_head)
            popFront();
    }

    LinkedList(const LinkedList&) = delete;
    LinkedList& operator=(const LinkedList&) = delete;

    void append(V value)
    {
        if (!m_head) {
            pushFront(value);
            return;
        }
        Node* n = newNode(value);
        m_tail->next = n;
        m_tail = n;
        ++m_count;
    }

    void pushFront(V value)
    {
        Node* n = newNode(value);
        n->next = m_head;
        m_head = n;
        if (!m_tail)
            m_tail = n;
        ++m_count;
    }

    // Frees the head and returns its value; the list must not be empty.
    V popFront() { return remove(m_head, nullptr); }

    // → the removed node's value; a default value when node is not in the list.
    V remove(Node* node, Node* predecessor)
    {
        if (!node)
            return V();
        if (predecessor) {
            predecessor->next = node->next;
        } else if (node == m_head) {
            m_head = node->next;
        } else {
            predecessor = m_head;
            while (predecessor && predecessor->next != node)
                predecessor = predecessor->next;
            if (!predecessor)
                return V();
            predecessor->next = node->next;
        }
        if (node == m_tail)
            m_tail = predecessor;
        for (Iterator<V, CAT>* it = m_iterators; it; it = it->m_next)
            if (it->m_node == node)
                it->moveBack(predecessor);
        V value = node->value;
        memFree(category(), node);
        --m_count;
        return value;
    }

    Node* head() const { return m_head; }
    Node* tail() const { return m_tail; }
    uint32_t count() const { return m_count; }

private:
    friend class Iterator<V, CAT>;

    static MemoryCategory category() { return static_cast<MemoryCategory>(CAT); }

    static Node* newNode(V value)
    {
        Node* n = static_cast<Node*>(memAlloc(category(), sizeof(Node)));
        new (&n->value) V(value);
        n->next = nullptr;
        return n;
    }

    Node* m_head;
    Node* m_tail;
    uint32_t m_count;
    Iterator<V, CAT>* m_iterators;
};
