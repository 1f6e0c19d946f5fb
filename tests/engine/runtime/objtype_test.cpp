/*
 * Exercises the runtime class records: finding a class by name, declaring and finding properties,
 * and moving values between an object, a generic value slot and a file. One table pairs property
 * keys with comparison functions, and one routine fills a source object; the tests for value
 * handlers, copying, saving and cloning share both. Constructor values, declared defaults and
 * filled values differ where it matters, so a result shows which of the three reached a member.
 * The tests expect the fixture to have built the type table.
 */
#include "engine/runtime/objtype.h"

#include <cstring>
#include <functional>
#include <string>

#include "engine/common/hashtable.h"
#include "engine/common/str.h"
#include "engine/platform/file.h"
#include "engine/platform/gvfileiter.h"
#include "engine/platform/memorymanager.h"
#include "engine/runtime/objinclude.h"
#include "tests/engine/platform/logcapture.h"
#include "tests/engine/runtime/objectfixture.h"

namespace {

int32_t fileId(const char* path)
{
    int32_t id = -1;
    File::registerPath(path, &id);
    return id;
}

// A source whose every member differs from both constructor and defaults.
void fill(rtAll& s)
{
    s.flag = true;
    s.count = -99;
    s.mask = 0xDEADBEEFu;
    s.alpha = 6.5f;
    // Bit 40 lies outside 32 bits, so a value cut to an int on its way would come back as 0.
    s.big = INT64_C(1) << 40;
    const bool bools[3] = {true, true, false};
    memcpy(s.bools, bools, sizeof(bools));
    s.ints[0] = -3;
    s.ints[1] = 4;
    s.uints[0] = 30;
    s.uints[1] = 40;
    s.pos[0] = 1.25f;
    s.pos[1] = 2.5f;
    s.pos[2] = 3.75f;
    s.longs[0] = -(INT64_C(1) << 35);
    s.longs[1] = INT64_C(1) << 36;
    // Label and caption are owned by the object, so they get heap copies and not literals.
    s.label = strCopy("hello");
    strcpy(s.code, "abc");
    s.caption = wideCopy("wide");
    const uint32_t shortText[6] = {'x', 'y', 'z', 0, 0, 0};
    memcpy(s.shortText, shortText, sizeof(shortText));
    s.icon = fileId("data/icon.png");
    s.source = fileId("data/source.txt");
    s.kind = &rtNode::s_type;
    s.live = 77;
    s.inner = 88;
    s.other = 99;
    s.tail = 111;
}

// The first argument is the object that received the values, the second the source. The order
// matters because the Short case looks at the first one alone.
typedef std::function<bool(const rtAll&, const rtAll&)> Same;

struct PropertyCase {
    // A name, or group and name joined by a dot, as findProperty takes them.
    const char* key;
    // What s_getValue must report: 1 when the value needed storage that s_freeValue has to
    // release, as for arrays, texts, 64-bit numbers and the custom Kind; 0 when it fits the slot
    // itself.
    int allocated;
    Same same;
};

std::vector<PropertyCase> propertyCases()
{
    // Label and Caption also demand different pointers: a copy that shared the source's buffer
    // would leave two owners for one text.
    return {
        {"Flag", 0, [](const rtAll& t, const rtAll& s) { return t.flag == s.flag; }},
        {"Count", 0, [](const rtAll& t, const rtAll& s) { return t.count == s.count; }},
        {"Mask", 0, [](const rtAll& t, const rtAll& s) { return t.mask == s.mask; }},
        {"Alpha", 0, [](const rtAll& t, const rtAll& s) { return t.alpha == s.alpha; }},
        {"Big", 1, [](const rtAll& t, const rtAll& s) { return t.big == s.big; }},
        {"Bools", 1, [](const rtAll& t, const rtAll& s) { return memcmp(t.bools, s.bools, sizeof(t.bools)) == 0; }},
        {"Ints", 1, [](const rtAll& t, const rtAll& s) { return memcmp(t.ints, s.ints, sizeof(t.ints)) == 0; }},
        {"UInts", 1, [](const rtAll& t, const rtAll& s) { return memcmp(t.uints, s.uints, sizeof(t.uints)) == 0; }},
        {"Pos", 1, [](const rtAll& t, const rtAll& s) { return memcmp(t.pos, s.pos, sizeof(t.pos)) == 0; }},
        {"Longs", 1, [](const rtAll& t, const rtAll& s) { return memcmp(t.longs, s.longs, sizeof(t.longs)) == 0; }},
        {"Label", 1,
            [](const rtAll& t, const rtAll& s) { return t.label != s.label && std::string(t.label) == s.label; }},
        {"Code", 1, [](const rtAll& t, const rtAll& s) { return std::string(t.code) == s.code; }},
        {"Caption", 1,
            [](const rtAll& t, const rtAll& s) { return t.caption != s.caption && wideText(t.caption) == "wide"; }},
        {"Short", 1, [](const rtAll& t, const rtAll&) { return wideText(t.shortText) == "xyz"; }},
        {"Icon", 0, [](const rtAll& t, const rtAll& s) { return t.icon == s.icon; }},
        {"Source", 0, [](const rtAll& t, const rtAll& s) { return t.source == s.source; }},
        {"Kind", 1, [](const rtAll& t, const rtAll& s) { return t.kind == s.kind; }},
        {"Live", 0, [](const rtAll& t, const rtAll& s) { return t.live == s.live; }},
        {"Extra.Inner", 0, [](const rtAll& t, const rtAll& s) { return t.inner == s.inner; }},
        {"Extra.Other", 0, [](const rtAll& t, const rtAll& s) { return t.other == s.other; }},
        {"Tail", 0, [](const rtAll& t, const rtAll& s) { return t.tail == s.tail; }},
    };
}

// Every member that files keep, of a against b (fixed UTF-32 buffers and
// transient values are not kept).
void expectSameValues(const rtAll& a, const rtAll& b, const char* what, bool everything = false)
{
    // Copies and clones in memory pass everything as true; the file test leaves it false, which
    // skips Live and Short.
    for (const PropertyCase& c : propertyCases())
        if (everything || (strcmp(c.key, "Live") != 0 && strcmp(c.key, "Short") != 0)) {
            EXPECT_TRUE(c.same(a, b)) << what << ": " << c.key;
        }
}

}  // namespace

TEST_F(ObjectTest, TypeTableFindsWithoutCaseAndKeepsTheLastOfTwoNames)
{
    EXPECT_EQ(&rtAll::s_type, objType::s_findType("RTALL"));
    EXPECT_EQ(&Object::s_type, objType::s_findType("object"));
    EXPECT_EQ(&objInclude::s_type, objType::s_findType("objInclude"));
    EXPECT_EQ(nullptr, objType::s_findType("rtNope"));
    EXPECT_EQ(nullptr, objType::s_findType(nullptr));
    EXPECT_TRUE(rtDerived::s_type.isA(&rtAll::s_type));
    EXPECT_TRUE(rtDerived::s_type.isA(&Object::s_type));
    EXPECT_FALSE(rtAll::s_type.isA(&rtDerived::s_type));
    {
        // Both records list themselves on construction, and their names differ in case alone. The
        // table was built before they existed, so it has to be built again to see them.
        objType first("rtTwin", &Object::s_type, nullptr);
        objType second("RTTWIN", &Object::s_type, nullptr);
        LogCapture log;
        objType::s_buildTypeTable();  // built again over the old table
        EXPECT_EQ(&second, objType::s_findType("rtTwin"));
        EXPECT_NE(std::string::npos, log.plain.find("Type 'rtTwin' is registered twice; 'RTTWIN' is kept."))
            << log.plain;
    }
    // A record that is gone leaves both the list and the table.
    EXPECT_EQ(nullptr, objType::s_findType("rtTwin"));
    for (objType* t = objType::s_typeList(); t; t = t->nextType())
        EXPECT_NE(0, compareNames(t->name(), "rtTwin")) << "dead record still listed";
    EXPECT_EQ(&rtAll::s_type, objType::s_findType("rtAll"));
}

// The declared properties live in the object heap: a shut-down frees them, so
// a clean exit reports no leak, and the next start declares them again.
TEST_F(ObjectTest, ShutDownFreesDeclaredPropertiesAndTheNextStartRedeclaresThem)
{
    ASSERT_NE(nullptr, objType::findProperty(&rtAll::s_type, "count"));
    // First of three readings of the heap counter: with the properties declared, after the
    // destruction, and after the rebuild, which must match this one to the byte.
    const size_t built = memoryManager()->counters(MEM_OBJECT).bytesInUse;
    objType::s_destroyTypeTable();
    const size_t destroyed = memoryManager()->counters(MEM_OBJECT).bytesInUse;
    EXPECT_EQ(nullptr, objType::findProperty(&rtAll::s_type, "count"));
    EXPECT_EQ(nullptr, objType::findProperty(&rtDerived::s_type, "count")) << "the parent's are gone as well";
    for (const objType* t : {&rtAll::s_type, &rtDerived::s_type, &rtNode::s_type})
        EXPECT_EQ(nullptr, t->properties()) << t->name();
    EXPECT_LT(destroyed, built);

    objType::s_buildTypeTable();
    const objProperty* count = objType::findProperty(&rtAll::s_type, "count");
    ASSERT_NE(nullptr, count);
    EXPECT_STREQ("Count", count->name);
    EXPECT_STREQ("Inner", objType::findProperty(&rtAll::s_type, "Extra.Inner")->name) << "groups declared again";
    EXPECT_EQ(nullptr, objType::findProperty(&rtAll::s_type, "Inner"));
    EXPECT_EQ(built, memoryManager()->counters(MEM_OBJECT).bytesInUse) << "declared once, not twice";
}

TEST_F(ObjectTest, PropertiesAreFoundByNameOrByGroupAndName)
{
    // Extra2 starts with the group's name but is a property of its own, declared by rtDerived, so
    // rtAll does not find it. Extr.Inner checks that a group has to match in full, and Inner alone
    // that a grouped property needs its group.
    const struct {
        const objType* type;
        const char* key;
        const char* found;  // the property's name, null for none
    } cases[] = {
        {&rtAll::s_type, "count", "Count"},
        {&rtAll::s_type, "Extra.Inner", "Inner"},
        {&rtAll::s_type, "EXTRA.other", "Other"},
        {&rtAll::s_type, "Inner", nullptr},
        {&rtAll::s_type, "Extr.Inner", nullptr},
        {&rtAll::s_type, "Extra.Count", nullptr},
        {&rtAll::s_type, "Extra2", nullptr},
        {&rtDerived::s_type, "Extra2", "Extra2"},
        {&rtDerived::s_type, "Tail", "Tail"},
        {&objInclude::s_type, "File", "File"},
    };
    for (const auto& c : cases) {
        const objProperty* p = objType::findProperty(c.type, c.key);
        EXPECT_EQ(c.found != nullptr, p != nullptr) << c.key;
        if (p && c.found) {
            EXPECT_STREQ(c.found, p->name) << c.key;
        }
    }
    const objProperty* inner = objType::findProperty(&rtDerived::s_type, "Extra.Inner");
    ASSERT_NE(nullptr, inner);
    // The owner is the class that declared the property, not the class that was asked.
    EXPECT_EQ(&rtAll::s_type, inner->owner);
    EXPECT_STREQ("Extra", inner->group);
}

TEST_F(ObjectTest, EveryPropertyKindGoesThroughItsValueHandlers)
{
    rtAll source;
    fill(source);
    rtAll target;
    for (const PropertyCase& c : propertyCases()) {
        const objProperty* p = objType::findProperty(&rtAll::s_type, c.key);
        ASSERT_NE(nullptr, p) << c.key;
        objValue value;
        int allocated = -1;
        ASSERT_EQ(1, objType::s_getValue(p, &source, &value, &allocated)) << c.key;
        EXPECT_EQ(c.allocated, allocated) << c.key;
        ASSERT_EQ(1, objType::s_setValue(p, &target, &value)) << c.key;
        // Freed before the comparison: the target must hold copies of its own by now.
        objType::s_freeValue(&value, allocated);
        EXPECT_TRUE(c.same(target, source)) << c.key;
    }
    // Four setters record their calls, and the loop reaches them in the order of propertyCases().
    const std::vector<std::string> calls = {"Alpha=6.500000", "Pos", "Label=hello", "Kind=rtNode"};
    EXPECT_EQ(calls, target.setterCalls);

    // A whole copy goes base class first and takes transient properties too.
    rtDerived copy;
    copy.copyProperties(&source);  // the source is only an rtAll: Extra2 stays
    expectSameValues(copy, source, "copy", true);
    EXPECT_EQ(source.live, copy.live);
    EXPECT_EQ(5, copy.extra2);
    EXPECT_EQ(calls, copy.setterCalls);
    EXPECT_STREQ("hello", source.label);

    // Nothing of a plain Object fits the members of rtAll.
    Object plain;
    rtAll untouched;
    untouched.copyProperties(&plain);
    // The constructor sets 1, while the declared default is 42, so the member was neither copied
    // nor reset.
    EXPECT_EQ(1, untouched.count);
    EXPECT_TRUE(untouched.setterCalls.empty());
}

TEST_F(ObjectTest, ValueHandlersKeepWithinTheirBuffers)
{
    rtAll object;
    const objProperty* code = objType::findProperty(&rtAll::s_type, "Code");
    const objProperty* shortText = objType::findProperty(&rtAll::s_type, "Short");
    const objProperty* ints = objType::findProperty(&rtAll::s_type, "Ints");
    ASSERT_TRUE(code && shortText && ints);

    objValue value;
    // Twelve characters for a buffer that holds seven and a terminator; the rest is cut.
    value.text = const_cast<char*>("abcdefghijkl");
    ASSERT_EQ(1, objType::s_setValue(code, &object, &value));
    EXPECT_STREQ("abcdefg", object.code);

    // Eight characters for six units: five are kept and the sixth becomes the terminator.
    uint32_t* longWide = wideCopy("abcdefgh");
    value.wide = longWide;
    ASSERT_EQ(1, objType::s_setValue(shortText, &object, &value));
    EXPECT_EQ("abcde", wideText(object.shortText));
    EXPECT_EQ(0u, object.shortText[5]) << "a full fixed buffer still ends with its terminator";
    memFree(MEM_MAIN, longWide);

    // UTF-8 in a fixed buffer comes back byte for byte.
    strcpy(object.code, "caf\xC3\xA9");
    int allocated = 0;
    ASSERT_EQ(1, objType::s_getValue(code, &object, &value, &allocated));
    EXPECT_STREQ("caf\xC3\xA9", value.text);
    objType::s_freeValue(&value, allocated);

    // Buffers that other code filled without a terminator are read only as far as they go.
    memset(object.code, 'x', sizeof(object.code));
    // The whole array holds x and no terminator; the getter stops before the last byte and gives
    // seven characters.
    ASSERT_EQ(1, objType::s_getValue(code, &object, &value, &allocated));
    EXPECT_STREQ("xxxxxxx", value.text);
    objType::s_freeValue(&value, allocated);
    for (uint32_t& c : object.shortText)
        c = 'y';
    ASSERT_EQ(1, objType::s_getValue(shortText, &object, &value, &allocated));
    EXPECT_EQ("yyyyy", wideText(value.wide));
    objType::s_freeValue(&value, allocated);

    // A null array clears the member.
    value.ptr = nullptr;
    ASSERT_EQ(1, objType::s_setValue(ints, &object, &value));
    EXPECT_EQ(0, object.ints[0]);
    EXPECT_EQ(0, object.ints[1]);
}

TEST_F(ObjectTest, CustomValuesNeedTheConverterFunctionsTheyUse)
{
    const gvCustomType& full = objType::s_objectTypeConverter;
    // These converters lack one function each; the fields go by position: name, read, write, copy,
    // alloc, free.
    const gvCustomType noRead = {"NoRead", nullptr, full.write, full.copy, full.alloc, full.free};
    const gvCustomType noCopy = {"NoCopy", full.read, full.write, nullptr, full.alloc, full.free};
    const gvCustomType noAlloc = {"NoAlloc", full.read, full.write, full.copy, nullptr, full.free};
    rtAll object;
    object.kind = &rtAll::s_type;
    const objProperty* kind = objType::findProperty(&rtAll::s_type, "Kind");
    ASSERT_NE(nullptr, kind);
    objType* other = &rtNode::s_type;
    objValue value;
    // A custom value is passed as the address of data of the member's type, here a pointer to an
    // objType pointer.
    value.ptr = &other;
    const struct {
        const gvCustomType* converter;
        // Read as a rule, allocating needs alloc, getting needs alloc and copy, and setting needs
        // read and copy. Without alloc, for instance, a value can still be set but not fetched.
        int alloc, get, set;
    } cases[] = {{&full, 1, 1, 1}, {&noRead, 1, 1, 0}, {&noCopy, 1, 0, 0}, {&noAlloc, 0, 0, 1}, {nullptr, 0, 0, 0}};
    for (const auto& c : cases) {
        // A copy of the declared property, so changing the converter and the setter leaves the
        // registered one as it is. With no setter the value reaches the member through the
        // converter.
        objProperty p = *kind;
        p.converter = c.converter;
        p.setter = nullptr;
        objValue slot;
        int allocated = 0;
        EXPECT_EQ(c.alloc, objType::s_allocValue(&p, &slot, &allocated)) << (c.converter ? c.converter->name : "none");
        objType::s_freeValue(&slot, allocated);
        EXPECT_EQ(c.get, objType::s_getValue(&p, &object, &slot, &allocated))
            << (c.converter ? c.converter->name : "none");
        objType::s_freeValue(&slot, allocated);
        // The round before may have set rtNode; starting from rtAll makes a refused set visible as
        // an unchanged member.
        object.kind = &rtAll::s_type;
        EXPECT_EQ(c.set, objType::s_setValue(&p, &object, &value)) << (c.converter ? c.converter->name : "none");
        EXPECT_EQ(c.set ? other : &rtAll::s_type, object.kind);
    }

    // The converter itself.
    objType* read = nullptr;
    EXPECT_EQ(1, full.read(&read, "RTNODE"));
    EXPECT_EQ(&rtNode::s_type, read);
    EXPECT_EQ(0, full.read(&read, "rtNope"));
    EXPECT_EQ(0, full.read(&read, nullptr));
    objType* none = nullptr;
    // A null type is written as an empty text, which still belongs to the caller and has to be
    // freed.
    char* text = full.write(&none);
    EXPECT_STREQ("", text);
    memFree(MEM_MAIN, text);
    full.copy(&read, nullptr);
    EXPECT_EQ(nullptr, read);
}

TEST_F(ObjectTest, PropertiesReadFromTheirGroupOrFromTheObjectLevel)
{
    // Inner stands twice in the first object; the 4 inside Extra wins over the 100 at the object
    // level. The second object has no Extra group, so its Inner and Other are taken from the
    // object level.
    const std::string path = writeFile("groups.gvf",
        "rtAll InGroup\n{\n   Count = 3\n   Extra\n   {\n      Inner = 4\n      Other = 5\n"
        "   }\n   Tail = 6\n   Inner = 100\n}\n"
        "rtAll Flat\n{\n   Inner = 7\n   Other = 8\n   Tail = 9\n}\n");
    Object holder;
    ASSERT_NE(nullptr, Object::load(path.c_str(), &holder, 0, nullptr));
    rtAll* inGroup = static_cast<rtAll*>(Object::find(&holder, &rtAll::s_type, "InGroup", 1));
    rtAll* flat = static_cast<rtAll*>(Object::find(&holder, &rtAll::s_type, "Flat", 1));
    ASSERT_TRUE(inGroup && flat);
    EXPECT_EQ(3, inGroup->count);
    EXPECT_EQ(4, inGroup->inner);
    EXPECT_EQ(5, inGroup->other);
    EXPECT_EQ(6, inGroup->tail);
    EXPECT_EQ(7, flat->inner);
    EXPECT_EQ(8, flat->other);
    EXPECT_EQ(9, flat->tail);
}

TEST_F(ObjectTest, MissingValuesKeepTheMemberAndWrongKindsGiveTheDefault)
{
    // Count, Big, Pos, Label and Code get a value of the wrong kind, Kind a class that does not
    // exist, and Live a proper number that must still be ignored.
    const std::string path = writeFile("kinds.gvf",
        "rtAll A\n{\n   Count = \"x\"\n   Big = \"x\"\n   Pos = \"x\"\n"
        "   Label = 3\n   Code = 4\n   Live = 5\n   Kind = rtNope\n}\n");
    Object* object = Object::load(path.c_str(), nullptr, 0, nullptr);
    ASSERT_NE(nullptr, object);
    rtAll* a = static_cast<rtAll*>(object);
    EXPECT_EQ(42, a->count);
    EXPECT_EQ(INT64_C(-5000000000), a->big);
    EXPECT_EQ(0.5f, a->pos[0]);
    EXPECT_EQ(2.5f, a->pos[2]);
    EXPECT_STREQ("none", a->label);
    EXPECT_STREQ("dflt", a->code);
    EXPECT_EQ(14, a->live) << "transient properties are never read";
    EXPECT_EQ(nullptr, a->kind);
    // Mask, Tail and Alpha are not in the file, so these are the constructor's values.
    EXPECT_EQ(2u, a->mask);
    EXPECT_EQ(17, a->tail);
    EXPECT_EQ(3.0f, a->alpha);
    // Alpha has a setter too, but no entry in the file, so its call is missing. Pos, Label and
    // Kind are called with what replaced the unusable values.
    const std::vector<std::string> calls = {"Pos", "Label=none", "Kind=(null)"};
    EXPECT_EQ(calls, a->setterCalls) << "setters run only for values the file holds";
    delete object;

    // Resetting to defaults touches only what the group holds.
    const std::string two = writeFile("two.gvf", "rtAll B\n{\n   Count = 3\n}\n");
    rtAll b;
    // Differs from the 3 in the file and from the default 42, so the result shows which of them
    // was written.
    b.count = 9;
    GVFileIter cursor(two.c_str(), GVFileIter::READ);
    ASSERT_EQ(1, cursor.load(1));
    ASSERT_NE(0, cursor.firstGroup());
    // Has to be set before the properties run: in this mode a key found in the group puts the
    // declared default into the member, 42 here, and not the 3 that the file holds.
    cursor.setMode(GVFileIter::DEFAULTS);
    objType::s_readWriteProperties(&rtAll::s_type, &b, &cursor);
    EXPECT_EQ(42, b.count);
    EXPECT_EQ(17, b.tail);
}

TEST_F(ObjectTest, EveryStoredKindSurvivesTextAndBinaryFiles)
{
    for (int binary = 0; binary <= 1; ++binary) {
        rtAll source;
        fill(source);
        source.setName("Saved");
        const std::string path = pathOf(binary ? "all.bin.gvf" : "all.gvf");
        ASSERT_EQ(1, Object::save(&source, path.c_str(), 1, binary));
        // No flag says which form the file has, so the load has to tell text from binary itself.
        Object* loaded = Object::load(path.c_str(), nullptr, 0, nullptr);
        ASSERT_NE(nullptr, loaded);
        ASSERT_EQ(&rtAll::s_type, loaded->getType());
        rtAll* a = static_cast<rtAll*>(loaded);
        EXPECT_STREQ("Saved", a->getName());
        expectSameValues(*a, source, binary ? "binary" : "text");
        // The source held 77, and 14 is the constructor's value: the file did not carry the
        // transient member.
        EXPECT_EQ(14, a->live);
        delete loaded;
        if (!binary) {
            const std::string text = readFile(path);
            EXPECT_EQ(std::string::npos, text.find("Live")) << text;
            EXPECT_NE(std::string::npos, text.find("Kind = rtNode")) << text;
            EXPECT_NE(std::string::npos, text.find("Extra")) << text;
        }
    }
    // A null owned text writes nothing.
    rtAll empty;
    empty.setName("Empty");
    const std::string path = pathOf("empty.gvf");
    ASSERT_EQ(1, Object::save(&empty, path.c_str(), 1, 0));
    const std::string text = readFile(path);
    EXPECT_EQ(std::string::npos, text.find("Label")) << text;
    EXPECT_EQ(std::string::npos, text.find("Caption")) << text;
}

TEST_F(ObjectTest, ClonesCopyClassNamePropertiesAndChildren)
{
    rtAll source;
    fill(source);
    source.setName("Src");
    Object::create("Kid", "rtNode", 0, 1, &source);
    // A nameless child, which childNames() shows as a dash.
    Object::create("", "Object", 0, 1, &source);
    Object* copy = source.clone();
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(&rtAll::s_type, copy->getType());
    EXPECT_STREQ("Src", copy->getName());
    // Unlike a saved file, a clone also carries Live and Short.
    expectSameValues(*static_cast<rtAll*>(copy), source, "clone", true);
    EXPECT_EQ("Kid,-", childNames(copy));
    EXPECT_EQ(&rtNode::s_type, copy->firstChildNode()->child->getType());
    // The clone goes first; the source's label must still be readable afterwards, which would fail
    // if both shared one buffer.
    delete copy;
    EXPECT_STREQ("hello", source.label);
}
