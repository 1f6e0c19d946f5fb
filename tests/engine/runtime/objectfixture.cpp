/*
 * Supplies the objects and the scratch surroundings that tests of the runtime object system work
 * with. The declare functions give an objType the name, offset and default of each property, and
 * the static type definitions tie them to a parent type and a creation function. Setters and hooks
 * write their calls down as text, in the object itself or in one shared trace, so a test can
 * compare order and values. The fixture brings up the file layer, the document cache and the type
 * table in that order and takes them down in reverse.
 */
#include "tests/engine/runtime/objectfixture.h"

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/common/str.h"
#include "engine/platform/file.h"
#include "engine/platform/gvfilefactory.h"

namespace {

const bool BOOL_DEFS[3] = {true, false, true};
const int32_t INT_DEFS[2] = {-1, -2};
const uint32_t UINT_DEFS[2] = {1, 2};
const float FLOAT_DEFS[3] = {0.5f, 1.5f, 2.5f};
const int64_t LONG_DEFS[2] = {-10, 10};

}  // namespace

// Array counts must match the members: 3 for bools and pos, 2 for ints, uints and longs. For text,
// 0 goes with the pointer members, while 8 and 6 are the sizes of code and shortText.
void rtAllDeclare(objType* t)
{
    t->addBool("Flag", OBJ_OFFSET(rtAll, flag), true);
    t->addInt("Count", OBJ_OFFSET(rtAll, count), 42);
    t->addUInt("Mask", OBJ_OFFSET(rtAll, mask), 7u);
    t->addFloat("Alpha", OBJ_OFFSET(rtAll, alpha), 0.25f, objSetter<&rtAll::setAlpha>);
    t->addInt64("Big", OBJ_OFFSET(rtAll, big), INT64_C(-5000000000));
    t->addArray("Bools", OBJ_BOOL, OBJ_OFFSET(rtAll, bools), 3, BOOL_DEFS);
    t->addArray("Ints", OBJ_INT, OBJ_OFFSET(rtAll, ints), 2, INT_DEFS);
    t->addArray("UInts", OBJ_UINT, OBJ_OFFSET(rtAll, uints), 2, UINT_DEFS);
    t->addArray("Pos", OBJ_FLOAT, OBJ_OFFSET(rtAll, pos), 3, FLOAT_DEFS, objSetter<&rtAll::setPos>);
    t->addArray("Longs", OBJ_INT64, OBJ_OFFSET(rtAll, longs), 2, LONG_DEFS);
    t->addString("Label", OBJ_OFFSET(rtAll, label), 0, "none", objSetter<&rtAll::setLabel>);
    t->addString("Code", OBJ_OFFSET(rtAll, code), 8, "dflt");
    t->addText("Caption", OBJ_OFFSET(rtAll, caption), 0, "cap");
    t->addText("Short", OBJ_OFFSET(rtAll, shortText), 6, nullptr);
    t->addFile("Icon", OBJ_FILE, OBJ_OFFSET(rtAll, icon), "All Files (*.*)");
    t->addFile("Source", OBJ_FILEPATH, OBJ_OFFSET(rtAll, source), "All Files (*.*)");
    t->addCustom(
        "Kind", OBJ_OFFSET(rtAll, kind), &objType::s_objectTypeConverter, nullptr, objSetter<&rtAll::kindChanged>);
    t->addInt("Live", OBJ_OFFSET(rtAll, live), 0, nullptr, objProperty::TRANSIENT);
    t->setGroup("Extra");
    t->addInt("Inner", OBJ_OFFSET(rtAll, inner), -1);
    t->addInt("Other", OBJ_OFFSET(rtAll, other), -1);
    t->setGroup(nullptr);
    t->addInt("Tail", OBJ_OFFSET(rtAll, tail), -1);
}

void rtDerivedDeclare(objType* t)
{
    t->addInt("Extra2", OBJ_OFFSET(rtDerived, extra2), 0);
}

void rtNodeDeclare(objType* t)
{
    t->addInt("Value", OBJ_OFFSET(rtNode, value), 0);
}

// Objects in one source file are initialized from top to bottom, so rtAll's type is built before
// rtDerived's, which names it as parent.
objType rtAll::s_type("rtAll", &Object::s_type, objCreate<rtAll>, rtAllDeclare);
objType rtDerived::s_type("rtDerived", &rtAll::s_type, objCreate<rtDerived>, rtDerivedDeclare);
objType rtNode::s_type("rtNode", &Object::s_type, objCreate<rtNode>, rtNodeDeclare);
objType rtHidden::s_type(
    "rtHidden", &Object::s_type, objCreate<rtHidden>, [](objType* t) { t->setFlags(objType::NOT_CREATABLE); });
objType rtUnsaved::s_type(
    "rtUnsaved", &Object::s_type, objCreate<rtUnsaved>, [](objType* t) { t->setFlags(objType::NOT_SAVED); });

// The numbers differ from the declared defaults, so a test can tell which of the two a member
// holds: count is 1 here but 42 as a property.
rtAll::rtAll()
    : flag(false),
      count(1),
      mask(2),
      alpha(3.0f),
      big(4),
      bools {false, true, false},
      ints {5, 6},
      uints {7, 8},
      pos {9, 10, 11},
      longs {12, 13},
      label(nullptr),
      code {},
      caption(nullptr),
      shortText {},
      icon(-1),
      source(-1),
      kind(nullptr),
      live(14),
      inner(15),
      other(16),
      tail(17)
{
}

rtAll::~rtAll()
{
    memFree(MEM_MAIN, label);
    memFree(MEM_MAIN, caption);
}

// std::to_string writes six decimals, so 0.25 is recorded as "Alpha=0.250000".
int rtAll::setAlpha(float value)
{
    setterCalls.push_back("Alpha=" + std::to_string(value));
    alpha = value;
    return 1;
}

// Copies all of pos, so values must point to at least three floats.
int rtAll::setPos(const float* values)
{
    setterCalls.push_back("Pos");
    memcpy(pos, values, sizeof(pos));
    return 1;
}

int rtAll::setLabel(const char* text)
{
    setterCalls.push_back(std::string("Label=") + (text ? text : "(null)"));
    memFree(MEM_MAIN, label);
    label = strCopy(text);
    return 1;
}

// Gets no value, unlike the other setters, and reads the member, so kind must be stored before
// this is called.
void rtAll::kindChanged()
{
    setterCalls.push_back(std::string("Kind=") + (kind ? kind->name() : "(null)"));
}

int rtNode::preUpdate(float)
{
    objTrace().push_back("pre:" + std::string(getName()));
    if (victim) {
        Object* v = victim;
        // Cleared before acting, so the next update does not delete or move the same object again.
        victim = nullptr;
        if (moveTo)
            moveTo->addChild(v, nullptr);
        else
            delete v;
    }
    return preResult;
}

int rtNode::postUpdate(float)
{
    objTrace().push_back("post:" + std::string(getName()));
    // Read before the delete, because no member may be touched afterwards.
    const int result = postResult;
    if (deleteSelf)
        delete this;  // the last thing Object::update does is call this
    return result;
}

// Logs value as it stands at this moment; an untouched node without a parent gives
// "preLoad:name(-,-7)".
void rtNode::preLoad(GVFileIter*)
{
    objTrace().push_back("preLoad:" + std::string(getName()) + "(" + (getParent() ? getParent()->getName() : "-") +
        "," + std::to_string(value) + ")");
}

// The entry also carries the value, as in "postLoad:name(5)".
void rtNode::_postLoad(GVFileIter*)
{
    objTrace().push_back("postLoad:" + std::string(getName()) + "(" + std::to_string(value) + ")");
}

std::vector<std::string>& objTrace()
{
    static std::vector<std::string> trace;
    return trace;
}

// Keeps one byte of each character, so only ASCII text comes through unchanged. Null gives an
// empty string.
std::string wideText(const uint32_t* text)
{
    std::string out;
    for (; text && *text; ++text)
        out += static_cast<char>(*text);
    return out;
}

uint32_t* wideCopy(const char* ascii)
{
    uint32_t* out = nullptr;
    strToUtf32(&out, ascii);
    return out;
}

void ObjectTest::SetUp()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "objects-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable string.
    ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
    m_dir = pattern;
    ASSERT_EQ(1, File::initialize(0));
    m_cache = memNew(MEM_GVF, gvFileFactory)();
    ASSERT_EQ(1, m_cache->initialize());
    objType::s_buildTypeTable();
    objTrace().clear();
}

void ObjectTest::TearDown()
{
    Object::s_setAliasLookup(nullptr);
    objType::s_destroyTypeTable();
    memDelete(MEM_GVF, m_cache);
    File::shutdown();
    // With an error code remove_all reports failure there instead of throwing.
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}

std::string ObjectTest::writeFile(const std::string& name, const std::string& bytes) const
{
    const std::string path = pathOf(name);
    FILE* f = fopen(path.c_str(), "wb");
    // ASSERT macros need a function returning void, hence EXPECT and the check below.
    EXPECT_NE(nullptr, f) << path;
    if (f) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    return path;
}

// A file that cannot be opened reads as empty, just like an empty one.
std::string ObjectTest::readFile(const std::string& path)
{
    std::string out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof(buf), f)) > 0;)
        out.append(buf, n);
    fclose(f);
    return out;
}

std::string ObjectTest::childNames(const Object* object)
{
    std::string out;
    for (const ObjectNode* n = object->firstChildNode(); n; n = n->next) {
        if (!n->child)
            continue;
        if (!out.empty())
            out += ",";
        out += n->child->getName()[0] ? n->child->getName() : "-";
    }
    return out;
}
