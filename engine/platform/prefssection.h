#pragma once

class GVFileIter;

// One group of the preferences file, owned by the part that has settings.
// serialize() reads, writes or takes defaults as the cursor's mode says.
// A section links itself into the preferences' list when constructed.
class PrefsSection {
public:
    // A static section; the name is not copied and must outlive it.
    explicit PrefsSection(const char* name);
    // A dynamic section (Main Memory): named by load(), deleted by Preferences::close().
    PrefsSection();
    virtual ~PrefsSection();

    PrefsSection(const PrefsSection&) = delete;
    PrefsSection& operator=(const PrefsSection&) = delete;

    virtual void onClose() { }
    // → 1 to go on, 0 to stop the load or save.
    virtual int serialize(GVFileIter* cursor) = 0;

    // Dynamic sections only: names the section and reads just its group.
    void load(const char* name);

    const char* name() const { return m_name; }
    bool isDynamic() const { return m_dynamic; }
    PrefsSection* next() const { return m_next; }

private:
    friend class Preferences;

    const char* m_name;
    bool m_dynamic;
    PrefsSection* m_next;
};
