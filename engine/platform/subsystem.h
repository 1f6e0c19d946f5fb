#pragma once

// Base of every long-lived engine part that is started, stepped every frame
// and stopped. The wrappers log the start and stop when the subsystem is
// verbose and pass the subclass's result on.
class Subsystem {
public:
    enum { NAME_SIZE = 256 };

    Subsystem(const char* name, bool verbose);
    virtual ~Subsystem() { }

    Subsystem(const Subsystem&) = delete;
    Subsystem& operator=(const Subsystem&) = delete;

    int initialize();
    int update();
    int shutdown();

    const char* name() const { return m_name; }
    bool verbose() const { return m_verbose; }

protected:
    // 1 for success, 0 for failure.
    virtual int _initialize() = 0;
    virtual int _update() = 0;
    virtual int _shutdown() = 0;
    virtual int _restart() = 0;

private:
    int logged(int (Subsystem::*step)(), const char* starting, const char* finished);

    char m_name[NAME_SIZE];
    bool m_verbose;
};
