#pragma once

#include "engine/runtime/enmessagehandler.h"

class Object;
class Profile;

// Base of every client: turns the server's state requests into client state
// changes and answers each one once the client is there (sendReply).
class enClient : public enMessageHandler {
public:
    enClient();

    void handleMessage(enMessage* message) override;

    // → 1 when the change was taken.
    virtual int setState(const char* name) = 0;
    virtual int pushState(const char* name) = 0;
    virtual int popState() = 0;

    virtual void onUserMessage(enMessage* message) { (void)message; }
    virtual void onGameCenterAuthenticated(enMessage* message) { (void)message; }
    virtual void onGameCenterAuthError(enMessage* message) { (void)message; }
    virtual void onGameCenterAuthDone(enMessage* message) { (void)message; }

    virtual int setProfile(Profile* profile, int notify) = 0;
    virtual int onEvent(const char* type, const char* text) = 0;
    virtual int onObjectEvent(const char* type, Object* object) = 0;

    // Posts the armed answer to the server, once.
    void sendReply();
    bool isReplyArmed() const { return m_replyArmed != 0; }

private:
    void armReply(const enMessage* request);

    // Never queued or pooled: only its fields are used.
    enMessage m_reply;
    uint8_t m_replyArmed;
};
