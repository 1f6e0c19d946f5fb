#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime/object.h"

class gvFileFactory;

// Every kind of property, declared in this order:
//   Flag, Count, Mask, Alpha (setter), Big, Bools[3], Ints[2], UInts[2],
//   Pos[3] (setter), Longs[2], Label (owned, setter), Code[8], Caption (owned
//   UTF-32), Short[6] (UTF-32), Icon (file), Source (file path), Kind (custom,
//   setter), Live (transient), then Inner and Other in the group "Extra",
//   then Tail.
class rtAll : public Object {
public:
    static objType s_type;
    rtAll();
    ~rtAll() override;
    objType* getType() const override { return &s_type; }

    int setAlpha(float value);
    int setPos(const float* values);
    int setLabel(const char* text);
    void kindChanged();

    bool flag;
    int32_t count;
    uint32_t mask;
    float alpha;
    int64_t big;
    bool bools[3];
    int32_t ints[2];
    uint32_t uints[2];
    float pos[3];
    int64_t longs[2];
    char* label;
    char code[8];
    uint32_t* caption;
    uint32_t shortText[6];
    int32_t icon;
    int32_t source;
    objType* kind;
    int32_t live;
    int32_t inner;
    int32_t other;
    int32_t tail;

    std::vector<std::string> setterCalls;
};

// rtAll with one more property, "Extra2".
class rtDerived : public rtAll {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    int32_t extra2 = 5;
};

// Records its calls in the shared trace: "pre:name", "post:name",
// "preLoad:name(parent,Value)", "postLoad:name". Value is read from files.
class rtNode : public Object {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }

    int preUpdate(float frameTime) override;
    int postUpdate(float frameTime) override;
    void preLoad(GVFileIter* cursor) override;
    void _postLoad(GVFileIter* cursor) override;

    int32_t value = -7;
    int preResult = 1;
    int postResult = 1;
    // During its own update: delete or move another object (pre), delete itself (post).
    bool deleteSelf = false;
    Object* victim = nullptr;
    Object* moveTo = nullptr;
};

// Never made from files; never saved.
class rtHidden : public Object {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
};
class rtUnsaved : public Object {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
};

std::vector<std::string>& objTrace();
std::string wideText(const uint32_t* text);
uint32_t* wideCopy(const char* ascii);  // Main Memory

// File layer, document cache, type table and a scratch folder.
class ObjectTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string pathOf(const std::string& name) const { return m_dir + "/" + name; }
    std::string writeFile(const std::string& name, const std::string& bytes) const;
    static std::string readFile(const std::string& path);
    // Child names in order, "-" for a nameless child.
    static std::string childNames(const Object* object);

    std::string m_dir;

private:
    gvFileFactory* m_cache = nullptr;
};
