/*
 * Publishes an object's value to the scene graph as a record on its parent's render node. A parent
 * change first drops the old registration, then makes a new one if the parent qualifies.
 * Registering fills the record through the virtual fillVariable and hands over its address. The id
 * that comes back is kept for the removal, and -1 means nothing is registered.
 */
#include "engine/scene/objvariable.h"

#include "engine/gfx/gfxsubsystem.h"
#include "engine/platform/log.h"
#include "engine/scene/objscene.h"

namespace {

void objVariableDeclare(objType* type)
{
    type->setFlags(objType::NOT_CREATABLE);
}

void objVarFloatDeclare(objType* type)
{
    type->addFloat("Data", OBJ_OFFSET(objVarFloat, m_data), 0.0f);
}

}  // namespace

objType objVariable::s_type("objVariable", &objEffectBase::s_type, objCreate<objVariable>, objVariableDeclare);
objType objVarFloat::s_type("objVarFloat", &objVariable::s_type, objCreate<objVarFloat>, objVarFloatDeclare);

objVariable::objVariable() : m_record(), m_variableId(-1) { }

objVariable::~objVariable()
{
    removeFromSceneNode();
}

void objVariable::fillVariable()
{
    m_record.name = m_name;
}

void objVarFloat::fillVariable()
{
    // The record points at m_data instead of copying it, so it stays tied to this object's own
    // storage.
    m_record.type = 2;
    m_record.name = m_name;
    m_record.reg = 1;
    m_record.value = &m_data;
}

int objVariable::addToSceneNode(int32_t node)
{
    // One record backs one registration, so an earlier one goes before the record is refilled,
    // even when node is -1.
    removeFromSceneNode();
    if (node == -1)
        return 0;
    fillVariable();
    gfxSubsystem* gfx = gfxSubsystem::s_instance();
    m_variableId = gfx ? gfx->addSceneVariable(node, &m_record) : -1;
    if (m_variableId == -1) {
        logWarning("objVariable::addToSceneNode( ^B%s^^ ): Failed to add variable\f", m_name);
        return 0;
    }
    return 1;
}

int objVariable::removeFromSceneNode()
{
    if (m_variableId == -1)
        return 0;
    if (gfxSubsystem* gfx = gfxSubsystem::s_instance())
        gfx->removeSceneVariable(m_variableId);
    m_variableId = -1;
    return 1;
}

void objVariable::parentChanged()
{
    objEffectBase::parentChanged();
    Object* parent = getParent();
    // Dropped before the parent is tested, so a move to a parent without a render node still ends
    // the old registration.
    removeFromSceneNode();
    if (parent && parent->getType()->isA(&objScene::s_type) && parent->getSceneNode() != -1)
        addToSceneNode(parent->getSceneNode());
}
