#pragma once

#include "engine/platform/random.h"
#include "tests/game/server/serverfixture.h"

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// The server with every rule of its own; only the later rules' attach
// points are recorded.
class PlayServer : public gameServer_Zarvo {
public:
    explicit PlayServer(std::string script) : m_script(std::move(script)) { }
    const char* getStateScriptPath() override { return m_script.c_str(); }
    void _bombBlast(const float*) override { effects.push_back("bomb"); }
    void _colorCloudBlast(const float*, int type) override { effects.push_back("cloud " + std::to_string(type)); }
    void _frenzyHit(gamePiece* hit, const float*) override
    {
        effects.push_back("frenzy " + std::to_string(hit->index));
    }

    // The items dropped so far, oldest first: -1 a random powerup, else the type.
    std::vector<int> drops() const
    {
        std::vector<int> out;
        for (const gamePowerup* p = livePowerups(); p; p = p->next)
            out.insert(out.begin(), p->type < PU_REWARD_COIN ? -1 : p->type);
        return out;
    }
    std::vector<std::string> effects;

private:
    std::string m_script;
};

// A server class of the game (or a mode) under a given state script.
template <class Base> class ScriptedServer : public Base {
public:
    explicit ScriptedServer(std::string script) : m_script(std::move(script)) { }
    const char* getStateScriptPath() override { return m_script.c_str(); }

private:
    std::string m_script;
};

// A loaded level on the straight path at y 0, the shooter below it at
// y 560 on a rail of 640 units from x 80; one step is 1/30 s.
class PlayTest : public ServerTest {
protected:
    static constexpr float kStep = 0.0333f;

    void TearDown() override
    {
        if (m_play)
            m_play->shutdown();
        m_play.reset();
        ServerTest::TearDown();
    }

    PlayServer& start(const std::string& extra = "")
    {
        writeLineLevel(extra);
        m_play.reset(new PlayServer(stateScript()));
        attachServer(*m_play);
        PlayServer& s = *m_play;
        s.setSeed(4242);
        EXPECT_EQ(1, s._loadDifficulty(0));
        s.progress().stage = 1;
        EXPECT_EQ(1, s._loadLevelScripts("level_1_1.lvl", s.levelScript()));
        s.levelScript().difficulty.minCollapseCount = 3;
        s.levelScript().difficulty.scoreScale = 1.0f;
        // Vises hold still unless a test moves them.
        s.levelScript().tuning.viseSpeedFactor = 0.0f;
        s.score().shooter.aimWidth = 640.0f;
        s.progress().frameTime = kStep;
        s.progress().previousFrameTime = kStep;
        takeClientMessages();
        return s;
    }

    // The line level of writeLineLevel also in a mode's level folder.
    void copyLineLevel(const std::string& folder)
    {
        write("data/levels/" + folder + "/level_1_1.lvl", readText(m_root + "/data/levels/adv/level_1_1.lvl"));
    }

    static std::string readText(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    gameChain& chain() { return m_play->chains()[0]; }
    std::vector<gamePiece*> build(const std::string& text, float from = 100.0f)
    {
        return buildChain(*m_play, chain(), text, from);
    }

    // The shooter's rail point under x.
    void aimAt(float x) { m_play->score().shooter.aimPosition = (x - 80.0f) / 640.0f; }

    // Game steps of kStep with the mask.
    void steps(int n, uint32_t mask)
    {
        for (int i = 0; i < n; ++i) {
            m_play->setActivity(mask);
            m_play->progress().frameTime = kStep;
            ASSERT_EQ(1, m_play->gameStep());
        }
    }

    // The sound codes of EV_SOUND events since the last call, with volumes.
    std::vector<std::pair<int, float>> sounds()
    {
        std::vector<std::pair<int, float>> out;
        for (const ClientMessage& m : takeClientMessages())
            if (m.type == EV_SOUND)
                out.push_back({m.a, wordFloat(m.b)});
        return out;
    }

    static bool has(const std::vector<std::pair<int, float>>& list, int sound)
    {
        for (const auto& s : list)
            if (s.first == sound)
                return true;
        return false;
    }

    int countStat(const std::string& text) const
    {
        int n = 0;
        for (const std::string& s : m_profile.statistics)
            n += s == text;
        return n;
    }

    std::unique_ptr<PlayServer> m_play;
};
