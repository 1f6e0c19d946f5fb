#ifndef AUD_LINKEDLIST_H
#define AUD_LINKEDLIST_H

namespace AUD {

// Intrusive circular doubly linked list node; a lone node is an empty list
// head. The owner word points back at the object that embeds the node.
class LinkedListNode {
public:
    LinkedListNode* next;
    LinkedListNode* prev;
    void* owner;

    LinkedListNode() : next(this), prev(this), owner(nullptr) { }
    LinkedListNode(const LinkedListNode&) = delete;
    LinkedListNode& operator=(const LinkedListNode&) = delete;

    void initNode()
    {
        next = prev = this;
        owner = nullptr;
    }
    bool isEmpty() const { return next == this; }
    void addBefore(LinkedListNode* node)
    {
        next = node;
        prev = node->prev;
        node->prev->next = this;
        node->prev = this;
    }
    void addAfter(LinkedListNode* node)
    {
        prev = node;
        next = node->next;
        node->next->prev = this;
        node->next = this;
    }
    void removeNode()
    {
        prev->next = next;
        next->prev = prev;
        next = prev = this;
    }
};

}  // namespace AUD

#endif
