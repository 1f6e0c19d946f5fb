#pragma once

#include "engine/platform/memorymanager.h"

// The selected items of a list or tree, in the order they were chosen; the
// tail is the item chosen last. Items are told with setSelected.
template <class Item> struct uiSelection {
    struct Node {
        Item* item;
        Node* next;
    };

    Node* head = nullptr;
    Node* tail = nullptr;

    // Empties the selection; every item is told it is no longer selected.
    void drop()
    {
        while (head) {
            Node* node = head;
            head = node->next;
            node->item->setSelected(0);
            memFree(MEM_OBJECT, node);
        }
        tail = nullptr;
    }
    void append(Item* item)
    {
        Node* node = static_cast<Node*>(memAlloc(MEM_OBJECT, sizeof(Node)));
        node->item = item;
        node->next = nullptr;
        (tail ? tail->next : head) = node;
        tail = node;
        item->setSelected(1);
    }
    // → true when the item was selected and is now taken out.
    bool remove(Item* item)
    {
        Node* before = nullptr;
        Node* node = head;
        while (node && node->item != item) {
            before = node;
            node = node->next;
        }
        if (!node)
            return false;
        item->setSelected(0);
        (before ? before->next : head) = node->next;
        if (tail == node)
            tail = before;
        memFree(MEM_OBJECT, node);
        return true;
    }
    bool contains(const Item* item) const
    {
        for (const Node* n = head; n; n = n->next)
            if (n->item == item)
                return true;
        return false;
    }
};
