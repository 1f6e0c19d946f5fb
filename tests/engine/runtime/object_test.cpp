/*
 * Exercises the Object tree through its public calls: naming, child lists, the update walk,
 * loading and saving documents, path lookup and creation by class name. Most tests build a small
 * tree with make() or node(), act on it, then compare childNames(), the shared objTrace() log or
 * captured log text with literal expectations. The trace is one list that update and load
 * callbacks append to, so a test that acts more than once clears it before the action it wants to
 * measure. Loaded objects without a parent are deleted by the test itself.
 */
#include "engine/runtime/object.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform/gvfileiter.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/runtime/objectfixture.h"

namespace {

Object* make(const char* name, Object* parent, const char* className = "rtNode")
{
    // The 0 allows classes such as rtHidden, which a 1 there would refuse, and the 1 asks for a
    // log message when creation fails; the last test covers both flags.
    return Object::create(name, className, 0, 1, parent);
}

rtNode* node(const char* name, Object* parent)
{
    // The cast is unchecked. It holds because make() is called with its default class name,
    // rtNode, so a class argument must not be added here.
    return static_cast<rtNode*>(make(name, parent));
}

std::vector<std::string> traceOf(const char* prefix)
{
    std::vector<std::string> out;
    // Searching backwards from position 0 can match only at the very start of the entry, which
    // makes this a prefix test. The colon matters in calls: "pre:" picks "pre:One" but not
    // "preLoad:Kid(-,-7)".
    for (const std::string& entry : objTrace())
        if (entry.rfind(prefix, 0) == 0)
            out.push_back(entry);
    return out;
}

std::string fullName(const Object* object, size_t size = 256)
{
    // Filling with '#' leaves no zero byte in the buffer, so the terminator that ends the returned
    // string has to come from getFullName() itself.
    std::vector<char> buffer(size, '#');
    return object->getFullName(buffer.data(), size);
}

}  // namespace

// A name holds at most 63 characters and a null name becomes the empty string. For full names the
// size counts the terminator: "Root.Leaf" in 6 bytes leaves five characters, "Root.", and a size
// of 1 leaves room for the terminator alone.
TEST_F(ObjectTest, NamesAreCutAndFullNamesSkipNamelessObjects)
{
    Object o;
    o.setName(std::string(100, 'a').c_str());
    EXPECT_EQ(std::string(63, 'a'), o.getName());
    o.setName(nullptr);
    EXPECT_STREQ("", o.getName());

    Object root;
    root.setName("Root");
    Object* middle = make("", &root, "Object");
    Object* leaf = make("Leaf", middle);
    EXPECT_EQ("Root.Leaf", fullName(leaf));
    EXPECT_EQ("Root.", fullName(leaf, 6)) << "cut to the buffer, terminated";
    EXPECT_EQ("", fullName(leaf, 1));
    Object nameless;
    Object* a = make("A", &nameless);
    EXPECT_EQ("A.B", fullName(make("B", a))) << "a nameless root gives no leading point";
}

// The second argument of addChild() picks the position: the parent itself means first, an existing
// child means right behind it, and null or an object that is not a child means last. Adding an
// object that already has a parent moves it.
TEST_F(ObjectTest, ChildrenGoWhereAskedAndCyclesAreRefused)
{
    Object root, stranger;
    Object* a = make("A", &root);
    Object* b = make("B", &root);
    Object* c = make("C", nullptr);
    // Passing the parent puts C in front of A and B.
    ASSERT_EQ(1, root.addChild(c, &root));
    EXPECT_EQ("C,A,B", childNames(&root));
    ASSERT_EQ(1, root.addChild(make("D", nullptr), a));
    ASSERT_EQ(1, root.addChild(make("E", nullptr), &stranger));
    // At this point the list is C,A,D,B,E, so four steps from the first node reach E, the tail. F
    // goes behind it, and the append of G that follows lands after F only if the tail was moved to
    // F.
    ASSERT_EQ(1, root.addChild(make("F", nullptr), root.firstChildNode()->next->next->next->next->child));
    ASSERT_EQ(1, root.addChild(make("G", nullptr), nullptr));
    EXPECT_EQ("C,A,D,B,E,F,G", childNames(&root)) << "the tail follows an insertion behind it";

    // A still belongs to root here, so the call has to unlink it there before linking it under
    // stranger; both lists are checked.
    ASSERT_EQ(1, stranger.addChild(a, nullptr));
    EXPECT_EQ("C,D,B,E,F,G", childNames(&root));
    EXPECT_EQ(&stranger, a->getParent());

    LogCapture log;
    // Three ways to close a loop are tried: adding the direct parent, adding the object to itself,
    // and, through Grand, adding an ancestor two levels up. Each must return 0 and leave the links
    // as they were.
    EXPECT_EQ(0, a->addChild(&stranger, nullptr));
    EXPECT_EQ(0, a->addChild(a, nullptr));
    Object* grand = make("Grand", a);
    EXPECT_EQ(0, grand->addChild(&stranger, nullptr));
    EXPECT_EQ(nullptr, stranger.getParent());
    EXPECT_EQ("A", childNames(&stranger));
    EXPECT_NE(std::string::npos, log.plain.find("Object::addChild(): 'A' cannot become a child of 'A'.")) << log.plain;
    // A deep search for a missing name has to visit the whole subtree, so it would not come to an
    // end if one of the refused calls had left a cycle behind.
    EXPECT_EQ(nullptr, Object::find(&stranger, nullptr, "...Nothing", 0));

    // Only the parent takes a child away.
    root.removeChild(b);
    EXPECT_EQ("C,D,E,F,G", childNames(&root));
    EXPECT_EQ(nullptr, b->getParent());
    // C belongs to root, so asking stranger to remove it changes nothing.
    stranger.removeChild(c);
    EXPECT_EQ(&root, c->getParent());
    // After removal B has no parent, so the test has to delete it.
    delete b;
}

// Only a pre result of exactly 1 lets the walk go on: both 0 and 2 stop it before the children,
// and update() returns 0. When A's post step returns 0, B is not visited and P's own post step is
// skipped too.
TEST_F(ObjectTest, UpdateRunsPreChildrenPostAndStopsAtTheFirstFailure)
{
    const struct {
        int parentPre, firstPost, result;
        std::vector<std::string> trace;
    } cases[] = {
        {1, 1, 1, {"pre:P", "pre:A", "post:A", "pre:B", "post:B", "post:P"}},
        {0, 1, 0, {"pre:P"}},
        {2, 1, 0, {"pre:P"}},
        {1, 0, 0, {"pre:P", "pre:A", "post:A"}},
    };
    for (const auto& c : cases) {
        rtNode p;
        p.setName("P");
        p.preResult = c.parentPre;
        node("A", &p)->postResult = c.firstPost;
        node("B", &p);
        // The trace carries over from one case to the next, so it is emptied just before the
        // update being measured.
        objTrace().clear();
        EXPECT_EQ(c.result, p.update(0.5f));
        EXPECT_EQ(c.trace, objTrace());
    }
}

// The walk must survive losing the next sibling, the current node and an earlier sibling. B is
// gone before its turn and leaves no entry, while C still logs both of its steps before it
// disappears.
TEST_F(ObjectTest, ChildrenRemovedDuringAWalkLeaveTheListWhole)
{
    rtNode p;
    p.setName("P");
    Object elsewhere;
    rtNode* a = node("A", &p);
    rtNode* b = node("B", &p);
    rtNode* c = node("C", &p);
    rtNode* d = node("D", &p);
    a->victim = b;  // deleted by its elder sibling
    c->deleteSelf = true;
    d->victim = a;  // moved away after its own update
    // With moveTo set, the victim is handed to that object instead of being deleted, so A must
    // turn up under elsewhere.
    d->moveTo = &elsewhere;
    EXPECT_EQ(1, p.update(0));
    const std::vector<std::string> first = {"pre:P", "pre:A", "post:A", "pre:C", "post:C", "pre:D", "post:D", "post:P"};
    EXPECT_EQ(first, objTrace());
    EXPECT_EQ("D", childNames(&p));
    EXPECT_EQ("A", childNames(&elsewhere));

    // Appending after the removals checks the tail link: E has to follow D, the only child left.
    node("E", &p);
    EXPECT_EQ("D,E", childNames(&p));
    objTrace().clear();
    EXPECT_EQ(1, p.update(0));
    const std::vector<std::string> second = {"pre:P", "pre:D", "post:D", "pre:E", "post:E", "post:P"};
    EXPECT_EQ(second, objTrace());

    // Deleting a subtree takes it out of its parent.
    Object* sub = make("Sub", &p);
    make("Leaf", sub);
    delete sub;
    EXPECT_EQ("D,E", childNames(&p));
    p.deleteChildren();
    EXPECT_EQ("", childNames(&p));
    EXPECT_EQ(nullptr, p.firstChildNode());
}

// Without a parent, load() stops at the first object and returns it. With one, it attaches every
// object in the file and returns the last, so a caller that needs the others has to read them from
// the parent's list.
TEST_F(ObjectTest, LoadTakesTheFirstObjectAloneOrEveryObjectUnderAParent)
{
    const std::string path = writeFile("three.gvf",
        "rtNode One\n{\n   Value = 1\n}\nrtNode Two\n{\n   Value = 2\n}\n"
        "rtNode Three\n{\n   Value = 3\n}\n");
    Object* one = Object::load(path.c_str(), nullptr, 0, nullptr);
    ASSERT_NE(nullptr, one);
    EXPECT_STREQ("One", one->getName());
    EXPECT_EQ(1, static_cast<rtNode*>(one)->value);
    EXPECT_EQ(std::vector<std::string> {"pre:One"}, traceOf("pre:"));
    delete one;

    objTrace().clear();
    Object holder;
    // A non-zero start value shows that load() writes the status itself, here 0 for no skipped
    // groups.
    int status = 5;
    Object* last = Object::load(path.c_str(), &holder, 0, &status);
    ASSERT_NE(nullptr, last);
    EXPECT_STREQ("Three", last->getName());
    EXPECT_EQ(0, status);
    EXPECT_EQ("One,Two,Three", childNames(&holder));
    EXPECT_EQ(std::vector<std::string> {"pre:Three"}, traceOf("pre:")) << "only the result is updated";
}

// A child's preLoad entry still shows -7, the value an rtNode has before anything is read into it,
// while its postLoad entry shows the loaded one. The postLoad calls run from the deepest object
// outwards, and the update walk starts only after Top's. Top has no preLoad entry, as it is loaded
// without a parent.
TEST_F(ObjectTest, ChildrenAreAttachedBeforeTheirValuesAndFinishBeforeTheirParents)
{
    const std::string path = writeFile("order.gvf",
        "rtNode Top\n{\n   Value = 1\n   rtNode Kid\n   {\n      Value = 2\n"
        "      rtNode GrandKid\n      {\n         Value = 3\n      }\n"
        "   }\n}\n");
    Object* top = Object::load(path.c_str(), nullptr, 0, nullptr);
    ASSERT_NE(nullptr, top);
    const std::vector<std::string> expected = {"preLoad:Kid(-,-7)", "preLoad:GrandKid(-,-7)", "postLoad:GrandKid(3)",
        "postLoad:Kid(2)", "postLoad:Top(1)", "pre:Top", "pre:Kid", "pre:GrandKid", "post:GrandKid", "post:Kid",
        "post:Top"};
    EXPECT_EQ(expected, objTrace());
    delete top;
}

// A group whose class yields no object is dropped with everything inside it, so Inside is not
// created although rtNode is a known class. rtHidden is refused here even though make() could
// create it.
TEST_F(ObjectTest, GroupsThatMakeNoObjectAreSkipped)
{
    const std::string path = writeFile("skip.gvf",
        "Ghost Spooky\n{\n   rtNode Inside\n   {\n   }\n}\nMystery\n{\n}\n"
        "rtHidden Hidden\n{\n}\nrtNode Last\n{\n}\n");
    LogCapture log;
    Object holder;
    int status = 0;
    Object* last = Object::load(path.c_str(), &holder, 0, &status);
    ASSERT_NE(nullptr, last);
    EXPECT_STREQ("Last", last->getName());
    EXPECT_EQ("Last", childNames(&holder));
    // The status counts the skipped groups: Ghost, Mystery and rtHidden give 3, and the nested
    // Inside adds nothing. Just two log lines appear because the Mystery group, which has no name,
    // is passed over silently.
    EXPECT_EQ(3, status);
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(2u, lines.size()) << log.plain;
    EXPECT_NE(std::string::npos, lines[0].find("Object::create(Ghost): Failed to allocate type for 'Spooky'."));
    EXPECT_NE(std::string::npos, lines[1].find("Object::create(rtHidden): Failed to allocate type for 'Hidden'."));

    // When the last group fails the result is null, the earlier objects stay.
    const std::string tail = writeFile("tail.gvf", "rtNode First\n{\n}\nMystery\n{\n}\n");
    Object other;
    // The result stands for the last group alone, so null does not mean that nothing was loaded.
    EXPECT_EQ(nullptr, Object::load(tail.c_str(), &other, 0, nullptr));
    EXPECT_EQ("First", childNames(&other));
}

TEST_F(ObjectTest, MissingEmptyAndDamagedFilesAreRefusedCleanly)
{
    const std::string missing = pathOf("missing.gvf");
    {
        LogCapture log;
        int status = 0;
        // A status pointer changes how a missing file is reported: with one the caller gets -1 and
        // the log stays empty, without one a message is logged.
        EXPECT_EQ(nullptr, Object::load(missing.c_str(), nullptr, 0, &status));
        EXPECT_EQ(-1, status);
        EXPECT_TRUE(log.plain.empty()) << log.plain;
        EXPECT_EQ(nullptr, Object::load(missing.c_str(), nullptr, 0, nullptr));
        EXPECT_NE(std::string::npos, log.plain.find("Object::load( " + missing + " ): File does not exist."))
            << log.plain;
    }
    const std::string empty = writeFile("values.gvf", "Value = 5\n");
    {
        LogCapture log;
        EXPECT_EQ(nullptr, Object::load(empty.c_str(), nullptr, 0, nullptr));
        EXPECT_NE(std::string::npos, log.plain.find("File contains no objects.")) << log.plain;
        rtNode parent;
        // The third argument, 1, applies values at the document's root to the parent. The file has
        // no object to return, so the parent itself comes back as the sign of success.
        EXPECT_EQ(&parent, Object::load(empty.c_str(), &parent, 1, nullptr));
        EXPECT_EQ(5, parent.value) << "the document's root values are the parent's";
    }

    // A real binary document cut short at every length, and bytes that are no document.
    rtNode tree;
    tree.setName("Tree");
    tree.value = 3;
    node("Kid", &tree)->value = 4;
    const std::string whole = pathOf("whole.gvf");
    ASSERT_EQ(1, Object::save(&tree, whole.c_str(), 1, 1));
    const std::string bytes = readFile(whole);
    ASSERT_GT(bytes.size(), 10u);
    LogCapture log;
    // Every proper prefix is tried, from one byte to one byte short of the whole. Both load() and
    // loadRoot() must refuse each one, and loadRoot() gets a fresh object each time so that no
    // pass depends on an earlier one.
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
        const std::string path = writeFile("cut" + std::to_string(cut) + ".gvf", bytes.substr(0, cut));
        Object* loaded = Object::load(path.c_str(), nullptr, 0, nullptr);
        EXPECT_EQ(nullptr, loaded) << "cut at " << cut;
        // Normally this deletes null, which does nothing; it frees the object if the expectation
        // above fails.
        delete loaded;
        rtNode root;
        EXPECT_EQ(0, Object::loadRoot(&root, path.c_str())) << "cut at " << cut;
    }
    const std::string noise = writeFile("noise.gvf", std::string("rtNode A\n{\n   Value = [ 1, \x01\xff\n", 25));
    Object* loaded = Object::load(noise.c_str(), nullptr, 0, nullptr);
    EXPECT_EQ(nullptr, loaded);
    delete loaded;
}

// A path passes straight through an object without a name, so "Frame.Button" finds a button that
// is really a grandchild of Frame. In childNames() such an object shows as "-".
TEST_F(ObjectTest, NamelessObjectsAreTransparentAndSavedUnderTheirClass)
{
    const std::string path = writeFile("frame.gvf",
        "rtNode Frame\n{\n   Object\n   {\n      rtNode Button\n"
        "      {\n      }\n   }\n}\n");
    Object holder;
    holder.setName("Holder");
    ASSERT_NE(nullptr, Object::load(path.c_str(), &holder, 0, nullptr));
    Object* button = Object::find(&holder, nullptr, "Frame.Button", 1);
    ASSERT_NE(nullptr, button);
    EXPECT_EQ(&rtNode::s_type, button->getType());
    EXPECT_EQ("Holder.Frame.Button", fullName(button));
    Object* frame = Object::find(&holder, nullptr, "Frame", 1);
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ("-", childNames(frame));

    const std::string saved = pathOf("frame.out.gvf");
    ASSERT_EQ(1, Object::save(frame, saved.c_str(), 1, 0));
    std::string text = readFile(saved);
    // Carriage returns are dropped so that the searches for lines ending in a newline match
    // whichever line ending was written.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    EXPECT_NE(std::string::npos, text.find("rtNode Frame\n")) << text;
    EXPECT_NE(std::string::npos, text.find("   Object\n")) << text;
    Object* again = Object::load(saved.c_str(), nullptr, 0, nullptr);
    ASSERT_NE(nullptr, again);
    ASSERT_NE(nullptr, again->firstChildNode());
    // The saved group carries the class alone, so reading it back must give an Object with an
    // empty name, not one named after its class.
    const Object* nameless = again->firstChildNode()->child;
    EXPECT_STREQ("", nameless->getName());
    EXPECT_EQ(&Object::s_type, nameless->getType());
    EXPECT_NE(nullptr, Object::find(again, nullptr, "Button", 0));
    delete again;
}

// Both formats run through the same steps. Saving, loading and saving again must give identical
// bytes, which also catches losses that the single value checks would miss.
TEST_F(ObjectTest, TreesRoundTripThroughTextAndBinaryFiles)
{
    for (int binary = 0; binary <= 1; ++binary) {
        rtNode root;
        root.setName("Root");
        root.value = 10;
        rtNode* a = node("A", &root);
        a->value = 11;
        node("A1", a)->value = 12;
        make("", a, "Object");
        node("B", &root)->value = 13;
        // This child and the objInclude below it are live children of root, yet neither may reach
        // the file: the loaded list is just A,B.
        make("NotKept", &root, "rtUnsaved");
        make("Ref", &root, "objInclude");

        const std::string first = pathOf(binary ? "tree1.bin" : "tree1.gvf");
        const std::string second = pathOf(binary ? "tree2.bin" : "tree2.gvf");
        ASSERT_EQ(1, Object::save(&root, first.c_str(), 1, binary));
        Object* loaded = Object::load(first.c_str(), nullptr, 0, nullptr);
        ASSERT_NE(nullptr, loaded);
        EXPECT_EQ("A,B", childNames(loaded)) << "unsaved classes are left out";
        EXPECT_EQ("A1,-", childNames(Object::find(loaded, nullptr, "A", 1)));
        rtNode* a1 = static_cast<rtNode*>(Object::find(loaded, &rtNode::s_type, "A.A1", 1));
        ASSERT_NE(nullptr, a1);
        EXPECT_EQ(12, a1->value);
        EXPECT_EQ(10, static_cast<rtNode*>(loaded)->value);
        ASSERT_EQ(1, Object::save(loaded, second.c_str(), 1, binary));
        EXPECT_EQ(readFile(first), readFile(second)) << (binary ? "binary" : "text");
        delete loaded;

        // The contents form is the inverse of a load with a parent.
        const std::string contents = pathOf(binary ? "contents.bin" : "contents.gvf");
        // saveContents() writes root's own values and children without a group for root itself.
        // Loading with 1 as the third argument puts the 10 back into the parent and A and B
        // beneath it.
        ASSERT_EQ(1, Object::saveContents(contents.c_str(), &root, 1, binary));
        rtNode parent;
        ASSERT_NE(nullptr, Object::load(contents.c_str(), &parent, 1, nullptr));
        EXPECT_EQ(10, parent.value);
        EXPECT_EQ("A,B", childNames(&parent));
        const std::string contents2 = pathOf(binary ? "contents2.bin" : "contents2.gvf");
        ASSERT_EQ(1, Object::saveContents(contents2.c_str(), &parent, 1, binary));
        EXPECT_EQ(readFile(contents), readFile(contents2));
    }

    // A tree that cannot be written whole leaves the file as it was.
    const std::string kept = writeFile("kept.gvf", "rtNode Old\n{\n}\n");
    rtNode bad;
    bad.setName("Bad");
    // This child's name contains spaces and is what makes the tree unwritable in text form. The
    // save must return 0 with the old file's contents still in place.
    make("not a name", &bad);
    LogCapture log;
    EXPECT_EQ(0, Object::save(&bad, kept.c_str(), 1, 0));
    EXPECT_EQ("rtNode Old\n{\n}\n", readFile(kept));
}

// loadRoot() fills an existing object instead of creating one, and the class in the file must be
// the object's own: rtDerived is refused for an rtAll object. A group without a name leaves the
// object's name alone, so it stays "Before", as it does after each failure.
TEST_F(ObjectTest, LoadRootFillsAnObjectOfExactlyTheFileClass)
{
    const struct {
        const char* text;  // null: no file
        const char* className;
        // Expected return value of loadRoot(); the log must be empty whenever it is 1.
        int result;
        // Expected name afterwards, which also forms the trace entry that is counted.
        const char* name;
        const char* message;
    } cases[] = {
        {"rtNode Named\n{\n   Value = 4\n   rtNode Kid\n   {\n   }\n}\n", "rtNode", 1, "Named", nullptr},
        {"rtNode\n{\n   Value = 8\n}\n", "rtNode", 1, "Before", nullptr},
        {"rtAll X\n{\n}\n", "rtNode", 0, "Before",
            "Expected root object of type 'rtNode', instead found type 'rtAll'."},
        {"rtDerived X\n{\n}\n", "rtAll", 0, "Before",
            "Expected root object of type 'rtAll', instead found type 'rtDerived'."},
        {"Mystery\n{\n}\n", "rtNode", 0, "Before",
            "Expected root object of type 'rtNode', instead found typeless object."},
        {"rtHidden X\n{\n}\n", "rtHidden", 0, "Before", "instead found typeless object."},
        {"Value = 1\n", "rtNode", 0, "Before", "File does not exist or contains no objects."},
        {nullptr, "rtNode", 0, "Before", "Failed to open file."},
    };
    int index = 0;
    for (const auto& c : cases) {
        const std::string name = "root" + std::to_string(index++) + ".gvf";
        // For a null text the path is built but nothing is written there, which gives the case of
        // a file that cannot be opened.
        const std::string path = c.text ? writeFile(name, c.text) : pathOf(name);
        Object* object = Object::create("Before", c.className, 0, 1, nullptr);
        ASSERT_NE(nullptr, object) << c.className;
        objTrace().clear();
        LogCapture log;
        EXPECT_EQ(c.result, Object::loadRoot(object, path.c_str())) << (c.text ? c.text : "missing");
        EXPECT_STREQ(c.name, object->getName());
        if (c.message) {
            EXPECT_NE(std::string::npos, log.plain.find(c.message)) << log.plain;
        }
        if (c.result) {
            EXPECT_TRUE(log.plain.empty()) << log.plain;
            const std::vector<std::string> pre = traceOf("pre:");
            // The children are updated as well, Kid in the first case, so only entries with the
            // object's own name are counted.
            EXPECT_EQ(1, std::count(pre.begin(), pre.end(), "pre:" + std::string(c.name))) << "updated once";
        }
        delete object;
    }
    rtNode named;
    // Reads the file written for the first table entry, so that entry has to stay first.
    ASSERT_EQ(1, Object::loadRoot(&named, pathOf("root0.gvf").c_str()));
    EXPECT_EQ(4, named.value);
    EXPECT_EQ("Kid", childNames(&named));
}

// The style's children go in front of the existing ones in file order, giving S1,S2,A,B, and its
// root value is applied to the object.
TEST_F(ObjectTest, StylesPutTheirChildrenFirstAndTheirValuesUnderneath)
{
    const std::string style = writeFile("style.uis", "Value = 11\nrtNode S1\n{\n}\nrtNode S2\n{\n}\n");
    const std::string unknownOnly = writeFile("unknown.uis", "Mystery\n{\n}\n");
    rtNode object;
    node("A", &object);
    node("B", &object);
    ASSERT_EQ(1, Object::applyStyle(style.c_str(), &object));
    EXPECT_EQ(11, object.value);
    EXPECT_EQ("S1,S2,A,B", childNames(&object));
    node("C", &object);
    EXPECT_EQ("S1,S2,A,B,C", childNames(&object)) << "the list's tail is right after the swap";

    rtNode plain;
    node("A", &plain);
    node("B", &plain);
    // A style whose only group has an unknown class still counts as applied and leaves the child
    // list unchanged.
    ASSERT_EQ(1, Object::applyStyle(unknownOnly.c_str(), &plain));
    EXPECT_EQ("A,B", childNames(&plain));
    LogCapture log;
    EXPECT_EQ(0, Object::applyStyle(pathOf("none.uis").c_str(), &plain));
    EXPECT_NE(
        std::string::npos, log.plain.find("Object::applyStyle( " + pathOf("none.uis") + " ): File does not exist."))
        << log.plain;
    EXPECT_EQ("A,B", childNames(&plain));
    // The value is still the -7 that an rtNode starts with, so neither the empty style nor the
    // missing file touched it.
    EXPECT_EQ(-7, plain.value);
}

// Several names are used twice on purpose: Resolution sits in Dialog and in Panel, Mode in Panel
// and in Other. The result therefore shows which object a search reaches first.
TEST_F(ObjectTest, PathsFindObjectsByNameFromAnywhereInTheTree)
{
    rtNode root;
    root.setName("Root");
    rtNode* dialog = node("Dialog", &root);
    rtNode* panel = node("Panel", dialog);
    Object* deepResolution = make("Resolution", panel, "rtAll");
    rtNode* panelMode = node("Mode", panel);
    rtNode* resolution = node("Resolution", dialog);
    Object* nameless = make("", dialog, "Object");
    rtNode* button = node("Button", nameless);
    Object* anonymous = make("", nameless, "rtNode");
    rtNode* other = node("Other", &root);
    rtNode* otherMode = node("Mode", other);
    const std::string tooLong = std::string(300, 'x');
    const std::string deepTooLong = "..." + tooLong;

    // A leading "..." searches the whole subtree and ":" leaves the starting object for the tree's
    // root. ":...Mode" still depends on the start: from Panel it gives Panel's Mode, from Other's
    // Mode that object itself. Names match regardless of case. An empty path finds a nameless
    // object, so from Dialog it gives the nameless Object, or the rtNode inside it when that type
    // is asked for. Names of 300 characters find nothing.
    const struct {
        Object* start;
        // Null accepts any class. A type makes the search pass over other matches, as when
        // "...Resolution" with rtAll skips Dialog's own child for the one in Panel.
        const objType* type;
        const char* path;
        Object* expected;
    } cases[] = {
        {dialog, nullptr, "...Resolution", resolution},  // own children before their subtrees
        {dialog, &rtAll::s_type, "...Resolution", deepResolution},
        {dialog, nullptr, "panel.RESOLUTION", deepResolution},
        {dialog, nullptr, "Button", button},
        {&root, nullptr, "Dialog.Button", button},
        {panel, nullptr, ":Other.Mode", otherMode},
        {panel, nullptr, ":Dialog", dialog},
        {panel, nullptr, ":...Mode", panelMode},
        {otherMode, nullptr, ":...Mode", otherMode},
        {&root, nullptr, "...Button", button},
        {dialog, nullptr, "", nameless},
        {dialog, &rtNode::s_type, "", anonymous},
        {&root, nullptr, "", nullptr},
        {dialog, nullptr, "Nope", nullptr},
        {dialog, nullptr, "Panel.Resolution.More", nullptr},
        {dialog, nullptr, tooLong.c_str(), nullptr},
        {dialog, nullptr, deepTooLong.c_str(), nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, Object::find(c.start, c.type, c.path, 0)) << c.path;

    LogCapture log;
    // Starts out non-null to show that a failed findObject() resets it.
    Object* out = button;
    EXPECT_EQ(0, Object::findObject(dialog, &out, "Nope", 1));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(nullptr, Object::find(dialog, nullptr, "...Nope", 1));
    const std::vector<std::string> lines = log.lines();
    // One line per failed lookup. The plain path is reported by _findChild() and the "..." path by
    // find(), so the two messages differ.
    ASSERT_EQ(2u, lines.size()) << log.plain;
    EXPECT_NE(std::string::npos, lines[0].find("Object::_findChild(): Unknown name: Nope")) << lines[0];
    EXPECT_NE(std::string::npos, lines[1].find("Object::find(): Unknown name: ...Nope")) << lines[1];
    EXPECT_EQ(1, Object::findObject(&root, &out, "Dialog.Panel.Mode", 1));
    EXPECT_EQ(panelMode, out);
}

// With the third argument set, rtHidden is refused; with 0 the same class is created. The fourth
// argument decides whether a failure is logged, so the unknown and the null class name below fail
// in silence.
TEST_F(ObjectTest, CreateByClassNameHonoursFlagsAndAliases)
{
    Object parent;
    LogCapture log;
    EXPECT_EQ(nullptr, Object::create("x", "rtHidden", 1, 1, &parent));
    EXPECT_NE(std::string::npos, log.plain.find("Object::create(rtHidden): Failed to allocate type for 'x'."))
        << log.plain;
    log.clear();
    EXPECT_EQ(nullptr, Object::create("x", "rtNope", 1, 0, &parent));
    EXPECT_EQ(nullptr, Object::create("x", nullptr, 0, 0, &parent));
    EXPECT_TRUE(log.plain.empty()) << log.plain;
    EXPECT_EQ("", childNames(&parent));

    Object* hidden = Object::create("x", "rtHidden", 0, 1, &parent);
    ASSERT_NE(nullptr, hidden);
    EXPECT_EQ(&rtHidden::s_type, hidden->getType());

    // The lookup returns null for names it does not know, and maps OldNode to rtNode. The object
    // created through it has rtNode's type, not one of its own.
    Object::s_setAliasLookup(
        [](const char* name) -> const char* { return strcmp(name, "OldNode") == 0 ? "rtNode" : nullptr; });
    Object* aliased = Object::create(std::string(80, 'n').c_str(), "OldNode", 1, 1, &parent);
    ASSERT_NE(nullptr, aliased);
    EXPECT_EQ(&rtNode::s_type, aliased->getType());
    EXPECT_EQ(63u, strlen(aliased->getName()));
    // Only the hidden and the aliased object are attached; the three refused calls added nothing
    // to the parent.
    EXPECT_EQ(2, parent.childCount());
}
