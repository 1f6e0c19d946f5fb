/*
 * Checks a linked list that keeps its live iterators informed of removals, and a plainer list that
 * stores copies. Iterators register with their list, so removing a node moves those standing on it
 * to the node before, or to none if the head goes. A following next() then reaches the node after
 * the removed one, which lets a loop remove as it walks.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/common/linkedlist.h"
#include "engine/common/qz3_list.h"

namespace {

typedef LinkedList<int, MEM_MAIN> List;
typedef Iterator<int, MEM_MAIN> ListIterator;

std::vector<int> values(List& list)
{
    std::vector<int> out;
    for (ListIterator it(list); it.node(); it.next())
        out.push_back(it.value());
    return out;
}

void fill(List& list, std::initializer_list<int> items)
{
    for (int v : items)
        list.append(v);
}

}  // namespace

TEST(LinkedList, AppendPushAndPopKeepOrderAndTail)
{
    List list;
    list.append(2);
    list.pushFront(1);
    list.append(3);
    EXPECT_EQ(values(list), (std::vector<int> {1, 2, 3}));
    EXPECT_EQ(list.popFront(), 1);
    EXPECT_EQ(list.tail()->value, 3);
    EXPECT_EQ(list.count(), 2u);
}

TEST(LinkedList, RemoveFindsThePredecessorAndMovesTheTail)
{
    List list;
    fill(list, {1, 2, 3});
    // A null second argument means that the caller does not know the preceding node, so the list
    // has to find it. If the tail were not moved back to 2, the append below would attach to a
    // removed node.
    EXPECT_EQ(list.remove(list.tail(), nullptr), 3);
    EXPECT_EQ(list.tail()->value, 2);
    list.append(4);
    EXPECT_EQ(values(list), (std::vector<int> {1, 2, 4}));

    List other;
    other.append(9);
    EXPECT_EQ(list.remove(other.head(), nullptr), 0) << "a node of another list";
    EXPECT_EQ(list.count(), 3u);
}

TEST(LinkedList, IteratorsSurviveRemovalOfTheirNode)
{
    struct Case {
        int removed;  // value removed while an iterator stands on it
        int standsOn;  // value the iterator is left on, 0 for none
        std::vector<int> rest;  // what next() walks from there
    } cases[] = {
        {1, 0, {2, 3}},
        {2, 1, {3}},
        {3, 2, {}},
    };
    for (const Case& c : cases) {
        List list;
        fill(list, {1, 2, 3});
        ListIterator it(list);
        ListIterator bystander(list);
        while (it.value() != c.removed)
            it.next();
        // With 2 removed, the iterator steps back to 1, and next() then gives 3, so nothing is
        // skipped or visited twice.
        list.remove(it.node(), nullptr);
        EXPECT_EQ(it.node() ? it.node()->value : 0, c.standsOn) << "removed " << c.removed;
        // The other iterator stood on the head: it moves only when the head goes.
        EXPECT_EQ(bystander.node() ? bystander.node()->value : 0, c.removed == 1 ? 0 : 1) << "removed " << c.removed;
        std::vector<int> rest;
        // When the head was removed the iterator has no node, and next() must start from the new
        // head, 2.
        for (it.next(); it.node(); it.next())
            rest.push_back(it.value());
        EXPECT_EQ(rest, c.rest) << "removed " << c.removed;
    }
}

TEST(LinkedList, IteratorsUnregisterInAnyOrder)
{
    List list;
    fill(list, {1, 2});
    // Made on the heap so that it can be destroyed while the later iterator is still registered.
    auto* first = new ListIterator(list);
    {
        ListIterator second(list);
        delete first;  // unlinks from the middle of the registry
        // The removal goes through the registry, which must no longer hold the deleted iterator.
        list.popFront();
        EXPECT_EQ(second.node(), nullptr);
        second.next();
        EXPECT_EQ(second.value(), 2);
    }
    // The second iterator has left its scope, so this removal must find no iterator to adjust.
    list.popFront();
    EXPECT_EQ(list.count(), 0u);
}

TEST(Qz3List, AppendsCopiesInOrder)
{
    struct Pair {
        int a, b;
    };
    qz3_list<Pair> list;
    list.append({1, 2});
    list.append({3, 4});
    // Asserted, because the lines below dereference both ends of the list.
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.head()->value.b, 2);
    EXPECT_EQ(list.tail()->value.a, 3);
    EXPECT_EQ(list.head()->next, list.tail());
}
