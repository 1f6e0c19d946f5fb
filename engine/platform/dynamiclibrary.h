#pragma once

#include <cstdint>

// Base of the driver and codec modules. Every module is linked into the
// program; load() fills the subclass's table of entry points and unload()
// clears it.
class DynamicLibrary {
public:
    enum { NAME_SIZE = 260 };

    explicit DynamicLibrary(const char* name);
    virtual ~DynamicLibrary();

    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    virtual int load() { return 1; }
    virtual void unload() { }

    void close() { unload(); }
    const char* name() const { return m_name; }

    // Puts a library on the list deleted at exit; owners that delete their
    // libraries themselves leave it empty.
    static void registerForExit(DynamicLibrary* library);
    // Deletes every library on the list (Main Memory).
    static void destroyAll();
    static int exitListCount();

private:
    [[maybe_unused]] uintptr_t m_reserved;
    char m_name[NAME_SIZE];
};
