#pragma once

#include <cstdint>

#include "engine/scene/objscene.h"

class AppProfile;

// The play field's scene root as the game dialog gives it: it answers for
// client 0.
class tsClientRoot : public objScene {
public:
    static objType s_type;
    objType* getType() const override { return &s_type; }
    int32_t getClientId() override { return 0; }
};

// While alive, the settings answer for client 0 (or for any client with
// anyClient), as the current profile of the game's client does.
class tsClientSettings {
public:
    explicit tsClientSettings(AppProfile* settings, bool anyClient = false);
    ~tsClientSettings();
    void set(AppProfile* settings);

    tsClientSettings(const tsClientSettings&) = delete;
    tsClientSettings& operator=(const tsClientSettings&) = delete;
};
