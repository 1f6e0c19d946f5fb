/*
 * Supplies the effect items, players and fixture that the scene tests share. The two timed items
 * keep a private clock behind the engine's instance header: binding zeroes it, each update
 * advances it, and reaching the duration finishes the instance. One item writes what happens to it
 * into a shared trace, the other writes a number into a bound property record. The fixture either
 * builds the file layer, type table, bound-value pool and factories itself or lets an engine host
 * do most of it, and takes them down in reverse.
 */
#include "tests/engine/scene/scenefixture.h"

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/platform/file.h"
#include "engine/platform/gvfilefactory.h"
#include "engine/scene/objanimfactory.h"
#include "engine/scene/objeffectmap.h"
#include "engine/scene/objsubsystem.h"
#include "tests/engine/gfx/recordingdriver.h"

namespace {

// Both test items keep their own clock, started at bindTarget.
struct TestInstance {
    // Must stay the first member: the engine holds a pointer to this header, and testInstance
    // casts it back to the whole struct.
    EffectItemInstance header;
    float time;
    // What bindValue returned, which may be null. The step item leaves it at zero.
    BoundValue* record;
};

// Valid only for instances that came from allocTestInstance, as others have no clock behind the
// header.
TestInstance* testInstance(EffectItemInstance* instance)
{
    return reinterpret_cast<TestInstance*>(instance);
}

EffectItemInstance* allocTestInstance()
{
    // Raw memory with no constructor run, so the memset is what gives the header, clock and record
    // their starting values.
    TestInstance* t = static_cast<TestInstance*>(memAlloc(MEM_OBJECT, sizeof(TestInstance)));
    memset(t, 0, sizeof(TestInstance));
    return &t->header;
}

// → whether the item reached its duration (-1 never) this frame.
bool tick(EffectItemInstance* instance, float duration, float dt)
{
    TestInstance* t = testInstance(instance);
    t->time += dt;
    // The clock is not reset here, so the answer stays true on later frames. With a duration of 1
    // and frames of 0.25 it turns true on the fourth; a duration of 0 is reached on the first
    // update.
    return duration >= 0.0f && t->time >= duration;
}

}  // namespace

objType tsStep::s_type("tsStep", &objEffectItem::s_type, objCreate<tsStep>,
    [](objType* t) { t->addFloat("Duration", OBJ_OFFSET(tsStep, duration), 0.0f); });

objType tsValue::s_type("tsValue", &objEffectItem::s_type, objCreate<tsValue>, [](objType* t) {
    // The 32 is the size of the char array behind the property and has to change together with it.
    t->addString("Property", OBJ_OFFSET(tsValue, property), 32, "");
    t->addFloat("Value", OBJ_OFFSET(tsValue, value), 0.0f);
    t->addFloat("Duration", OBJ_OFFSET(tsValue, duration), 0.0f);
    t->addBool("Persist", OBJ_OFFSET(tsValue, persist), false);
    t->addBool("Lock", OBJ_OFFSET(tsValue, lock), false);
    t->addBool("Add", OBJ_OFFSET(tsValue, add), false);
});

objType tsTarget::s_type("tsTarget", &objEffectBase::s_type, objCreate<tsTarget>,
    [](objType* t) { t->addFloat("Level", OBJ_OFFSET(tsTarget, level), 1.0f); });
// Unlike the plain float of tsTarget, this property names a setter, so writes made through the
// property are counted.
objType tsCounted::s_type("tsCounted", &objEffectBase::s_type, objCreate<tsCounted>,
    [](objType* t) { t->addFloat("Level", OBJ_OFFSET(tsCounted, level), 1.0f, objSetter<&tsCounted::setLevel>); });
// SetUp does not zero this, so the count carries over between tests in one run.
int tsCounted::s_sets = 0;

int tsCounted::setLevel(float value)
{
    ++s_sets;
    level = value;
    return 1;
}

objType tsBox::s_type("tsBox", &objEffectBase::s_type, objCreate<tsBox>);
objType tsWidget::s_type("tsWidget", &objEffectBase::s_type, objCreate<tsWidget>);

std::vector<std::string>& stepTrace()
{
    // Shared by the items of every test in the process; SetUp empties it so that a test sees its
    // own entries.
    static std::vector<std::string> trace;
    return trace;
}

objEffectMap* addAlias(objEffectBase* owner, const char* alias, const std::string& path)
{
    objEffectMap* map = new objEffectMap();
    map->setName(alias);
    owner->addChild(map, nullptr);
    // The map refers to its file by a registered path id rather than by the string.
    int32_t id = -1;
    File::registerPath(path.c_str(), &id);
    map->setEffect(id);
    return map;
}

EffectItemInstance* tsStep::allocInstanceData()
{
    return allocTestInstance();
}

void tsStep::bindTarget(EffectItemInstance* instance, Object* owner)
{
    testInstance(instance)->time = 0.0f;
    stepTrace().push_back("bind:" + std::string(getName()) + "@" + owner->getName());
}

void tsStep::updateInstance(EffectItemInstance* instance, Object* owner, float dt)
{
    if (tick(instance, duration, dt)) {
        // Traced before finishing, so "end" comes ahead of anything the finish itself adds to the
        // trace.
        stepTrace().push_back("end:" + std::string(getName()));
        _finishInstance(instance, owner);
    }
}

void tsStep::stopInstance(EffectItemInstance* instance, Object* owner)
{
    stepTrace().push_back("stop:" + std::string(getName()));
    objEffectItem::stopInstance(instance, owner);
}

EffectItemInstance* tsValue::allocInstanceData()
{
    return allocTestInstance();
}

void tsValue::bindTarget(EffectItemInstance* instance, Object* owner)
{
    TestInstance* v = testInstance(instance);
    v->time = 0.0f;
    // The property is looked up by name on the owner's own type. The cast below needs the owner to
    // be an objEffectBase.
    const objProperty* p = objType::findProperty(owner->getType(), property);
    v->record = objEffectBase::bindValue(static_cast<objEffectBase*>(owner), instance->parent, p);
    if (v->record)
        v->record->flags |= (persist ? BoundValue::FLAG_PERSIST : 0) | (lock ? BoundValue::FLAG_LOCK : 0);
}

void tsValue::unbindTarget(EffectItemInstance* instance, Object*)
{
    objEffectBase::unbindValue(testInstance(instance)->record);
}

void tsValue::updateInstance(EffectItemInstance* instance, Object* owner, float dt)
{
    BoundValue* record = testInstance(instance)->record;
    // Writes before the clock is checked, so the finishing frame writes too. "Add" is applied per
    // frame and not scaled by dt: Value 2 with Duration 0.5 and frames of 0.25 adds 2 twice.
    // Without a record the item still runs out its time.
    if (record)
        record->value.f = add ? record->value.f + value : value;
    if (tick(instance, duration, dt))
        _finishInstance(instance, owner);
}

void SceneTest::SetUp()
{
    // mkdtemp replaces the six X's in place, so it needs a writable string, and the folder name is
    // known only after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "scene-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(&pattern[0]));
    m_dir = pattern;
    ASSERT_EQ(1, File::initialize(0));
    m_cache = memNew(MEM_GVF, gvFileFactory)();
    ASSERT_EQ(1, m_cache->initialize());
    // Drops a detail query that an earlier test may have set.
    objEffectItem::s_setDetailLevelQuery(nullptr);
    stepTrace().clear();
    // The host makes the type table and factories, so the two pointers are borrowed from it and
    // the rest of the setup is skipped. The recording driver has to be in place before the host
    // starts.
    if (m_host) {
        RecordingDriver::install();
        ASSERT_EQ(1, m_host->start(nullptr));
        m_anims = m_host->objects()->animFactory();
        m_effects = m_host->objects()->effectFactory();
        return;
    }
    objType::s_buildTypeTable();
    ASSERT_EQ(1, objEffectBase::s_initialize());
    m_anims = memNew(MEM_OBJECT, objAnimFactory)();
    ASSERT_EQ(1, m_anims->initialize());
    objAnimFactory::s_install(m_anims);
    m_effects = memNew(MEM_OBJECT, objEffectFactory)();
    ASSERT_EQ(1, m_effects->initialize());
    objEffectFactory::s_install(m_effects);
}

void SceneTest::TearDown()
{
    // Checked before anything is shut down. Objects local to the test body are already destroyed
    // by now, so a record still in use was leaked.
    EXPECT_EQ(0, objEffectBase::s_poolUsed()) << "a bound value outlived its objects";
    if (m_host) {
        m_host->stop();
    } else {
        // Each factory is uninstalled before it is deleted, so the shared pointer does not dangle
        // in between.
        objEffectFactory::s_install(nullptr);
        memDelete(MEM_OBJECT, m_effects);
        objAnimFactory::s_install(nullptr);
        memDelete(MEM_OBJECT, m_anims);
        objEffectBase::s_shutdown();
        objType::s_destroyTypeTable();
    }
    m_effects = nullptr;
    m_anims = nullptr;
    memDelete(MEM_GVF, m_cache);
    File::shutdown();
    // The error_code form keeps a folder that cannot be removed from throwing out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}

std::string SceneTest::writeFile(const std::string& name, const std::string& bytes) const
{
    const std::string path = m_dir + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    // ASSERT macros return without a value and so cannot be used in a function that returns a
    // string. The path is returned even if the file could not be opened.
    EXPECT_NE(nullptr, f) << path;
    if (f) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    return path;
}

void SceneTest::frames(Object* object, int count, float dt)
{
    for (int i = 0; i < count; ++i)
        object->update(dt);
}
