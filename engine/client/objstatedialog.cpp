/*
 * Ties a state of a state machine to a dialog on screen. The dialog is loaded once the state is
 * given a machine whose client yields a hierarchy, shown by init, hidden by term and unloaded by
 * the destructor. In between, update holds the state back while a transition effect runs, enables
 * the dialog's controls from the state's command children, and plays the closing effect before the
 * state ends. Without a dialog the same steps run with no effects to wait for.
 */
#include "engine/client/objstatedialog.h"

#include "engine/client/statedialog.h"
#include "engine/platform/file.h"
#include "engine/platform/log.h"
#include "engine/runtime/enclientlocal.h"
#include "engine/runtime/objstatecommand.h"
#include "engine/runtime/objstatemachine.h"
#include "engine/ui/uidialog.h"
#include "engine/ui/uihierarchy.h"

namespace {

const char* const TRANSITION_TAG = "Transition";

}  // namespace

void objStateDialogDeclare(objType* type)
{
    type->addFile("Dialog", OBJ_FILEPATH, OBJ_OFFSET(objStateDialog, m_dialogFile), "Interface Files (*.ui)");
    // The default effect names here repeat those set in the constructor, so change both together.
    type->addString("TransInEffect", OBJ_OFFSET(objStateDialog, m_transInEffect), objStateDialog::TEXT_SIZE, "TransIn");
    type->addString(
        "TransOutEffect", OBJ_OFFSET(objStateDialog, m_transOutEffect), objStateDialog::TEXT_SIZE, "TransOut");
}

objType objStateDialog::s_type("objStateDialog", &objState::s_type, objCreate<objStateDialog>, objStateDialogDeclare);

objStateDialog::objStateDialog()
    : m_dialogFile(-1),
      m_transInEffect("TransIn"),
      m_transOutEffect("TransOut"),
      m_commandsEnabled(false),
      m_transInPlaying(false),
      m_transOutPlaying(false),
      m_dialog(nullptr),
      m_hierarchy(nullptr)
{
}

objStateDialog::~objStateDialog()
{
    if (m_dialog && m_hierarchy)
        m_hierarchy->unloadDialog(dialogPath());
    m_dialog = nullptr;
}

const char* objStateDialog::dialogPath() const
{
    // File id 0 is valid; a negative id means no file. The result is never null, so callers can
    // log it with %s.
    const char* path = m_dialogFile >= 0 ? File::getPath(m_dialogFile) : nullptr;
    return path ? path : "";
}

int objStateDialog::transitionLive() const
{
    return m_dialog && m_dialog->countEffectTag(TRANSITION_TAG, 1) > 0;
}

void objStateDialog::onMachineSet()
{
    // A machine without a hierarchy leaves an earlier one in place.
    if (uiHierarchy* hierarchy = StateDialog::s_hierarchyOf(m_machine ? m_machine->getClient() : nullptr))
        m_hierarchy = hierarchy;
    if (!m_hierarchy) {
        logError("State[^B%s^^]: Failed to find hierarchy.\f", getName());
        return;
    }
    if (m_dialog)
        return;
    m_dialog = m_hierarchy->loadDialog(dialogPath());
    if (!m_dialog)
        logError("State[^B%s^^]: Failed to load dialog: ^Y%s^^\f", getName(), dialogPath());
}

int objStateDialog::init()
{
    m_commandsEnabled = false;
    m_transInPlaying = false;
    m_transOutPlaying = false;
    if (m_dialog && m_hierarchy)
        m_hierarchy->showDialog(dialogPath());
    const int result = objState::init();
    if (m_dialog) {
        m_dialog->disableAllCommands();
        // When no effect starts, the flag stays false and the first update goes straight on to
        // enabling controls.
        m_transInPlaying = m_dialog->playEffect(m_transInEffect, TRANSITION_TAG) != 0;
    }
    return result;
}

int objStateDialog::update()
{
    if (m_transInPlaying) {
        if (transitionLive())
            return 1;
        m_transInPlaying = false;
    }
    // Tested before m_next, so once the closing effect has begun, a newly set next state cannot
    // interrupt it.
    if (m_transOutPlaying) {
        if (transitionLive())
            return 1;
        m_transOutPlaying = false;
        m_phase = ENDED;
        return 1;
    }
    // A next state equal to this one means staying here. The controls are enabled in one pass per
    // stay, so a command enabled after it is not picked up until m_commandsEnabled is cleared.
    if (m_next == this) {
        if (!m_commandsEnabled && m_dialog) {
            for (const ObjectNode* n = firstChildNode(); n; n = n->next) {
                if (!n->child || !n->child->getType()->isA(&objStateCommand::s_type))
                    continue;
                const objStateCommand* command = static_cast<const objStateCommand*>(n->child);
                if (command->isEnabled())
                    m_dialog->enableControl(command->command());
            }
        }
        m_commandsEnabled = true;
        return objState::update();
    }
    if (m_dialog)
        m_dialog->disableAllCommands();
    m_commandsEnabled = false;
    // Moving to another state skips the closing effect; it plays when there is no next state.
    if (m_next)
        return objState::update();
    if (m_dialog)
        m_transOutPlaying = m_dialog->playEffect(m_transOutEffect, TRANSITION_TAG) != 0;
    if (!m_transOutPlaying)
        m_phase = ENDED;
    return 1;
}

int objStateDialog::term()
{
    if (m_dialog && m_hierarchy)
        m_hierarchy->hideDialog(dialogPath());
    return objState::term();
}
