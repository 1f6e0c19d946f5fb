/*
 * Carries out the state requests a client receives and holds the answer until sendReply posts it
 * through enEngineLink. A request that setState or pushState refuses is logged and arms nothing,
 * so it gets no ready message. There is room for one answer: a second successful request before
 * sendReply replaces the first. User and Game Center messages go to hooks that do nothing unless
 * overridden.
 */
#include "engine/runtime/enclient.h"

#include "engine/platform/log.h"
#include "engine/runtime/enenginelink.h"

enClient::enClient() : enMessageHandler("enClient"), m_replyArmed(0) { }

void enClient::handleMessage(enMessage* message)
{
    // For the state requests param3 holds the address of the name; the other cases never read
    // through it.
    const char* name = reinterpret_cast<const char*>(message->param3);
    switch (message->type) {
    case EN_MSG_SET_STATE:
        if (!name || !setState(name)) {
            logError("enClient::_stateSet(): Failed to set client state: ^B%s^^\f", name ? name : "");
            return;
        }
        armReply(message);
        return;
    case EN_MSG_PUSH_STATE:
    case EN_MSG_PUSH_STATE_ALIAS:
        if (!name || !pushState(name)) {
            logError("enClient::_statePush(): Failed to push client state: ^B%s^^\f", name ? name : "");
            return;
        }
        armReply(message);
        return;
    case EN_MSG_USER: onUserMessage(message); return;
    case EN_MSG_GC_AUTHENTICATED: onGameCenterAuthenticated(message); return;
    case EN_MSG_GC_AUTH_ERROR: onGameCenterAuthError(message); return;
    case EN_MSG_GC_AUTH_DONE: onGameCenterAuthDone(message); return;
    default: return;
    }
}

// The answer repeats the request's param3 and pointer1 so the server can tell
// which request it answers.
void enClient::armReply(const enMessage* request)
{
    m_reply.type = EN_MSG_CLIENT_READY;
    m_reply.param1 = 0;
    m_reply.param2 = 0;
    m_reply.param3 = request->param3;
    m_reply.pointer1 = request->pointer1;
    m_reply.pointer2 = nullptr;
    m_reply.param4 = 0;
    m_replyArmed = 1;
}

void enClient::sendReply()
{
    if (!m_replyArmed)
        return;
    // Disarmed before posting, so a call that comes back here meanwhile cannot post the answer
    // twice.
    m_replyArmed = 0;
    enEngineLink::postServerMessage(
        m_reply.type, m_reply.param1, m_reply.param3, m_reply.pointer1, m_reply.pointer2, m_reply.param4);
}
