#pragma once

class inpContext;

// Anything an input context can be bound to in a client's input manager;
// handlers receive the listener they were bound with.
class inpListener {
public:
    virtual ~inpListener() { }
    // → the listener's own context, or null when it has none.
    virtual inpContext* getInputContext() = 0;
};
