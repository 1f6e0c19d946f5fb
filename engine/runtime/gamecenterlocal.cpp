/*
 * Plays the part of Game Center on the local machine: scores, aliases and achievements are held in
 * maps by player id and kept in one tab-separated text file. Requests are answered from closures
 * queued on the main run loop, so callers get their results later through transactions, messages
 * or profile settings. A report goes through startReport(), which changes the maps, saves the file
 * and hands the result to answerSubmission(). The ps_ functions at the end forward to a single
 * manager that ps_initGameCenter() must make first.
 */
#include "engine/runtime/gamecenterlocal.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "engine/common/str.h"
#include "engine/platform/file.h"
#include "engine/platform/fileunreadable.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/log.h"
#include "engine/runtime/appprofile.h"
#include "engine/runtime/enenginelink.h"
#include "engine/runtime/engine.h"
#include "engine/runtime/enmessagehandler.h"
#include "engine/runtime/gamecentertransaction.h"
#include "engine/runtime/profile.h"
#include "engine/runtime/profilefile.h"
#include "engine/runtime/profilelist.h"
#include "engine/runtime/profilenames.h"
#include "platform/foundation/runloop.h"

bool g_gameCenterAvailable = false;

namespace {

// Null until ps_initGameCenter() runs; the functions that forward to it test it first.
GameCenterLocal* g_manager = nullptr;
// Far beyond what a machine's players write; a bigger file is not ours.
const size_t kMaxFileSize = 16u * 1024 * 1024;
// Client ids the leaderboard screen is announced to.
const int kMaxClients = 8;

// The first variable that is set and not empty wins. The result serves as the alias and, behind
// "local.", as the player id.
std::string userName()
{
    for (const char* key : {"USER", "LOGNAME"}) {
        const char* value = getenv(key);
        if (value && value[0])
            return value;
    }
    return "Player";
}

// Tabs and line ends would break the file's lines.
bool plain(const std::string& text)
{
    return text.find_first_of("\t\r\n") == std::string::npos;
}

// A whole decimal number within 64 bits: strtoll would take an empty or
// spaced text for 0 and clamp one out of range to its edge.
bool readScore(const std::string& text, int64_t* out)
{
    // strtoll would also skip spaces and take a plus sign, so the first character is checked here:
    // "-5" passes, " 5" and "+5" do not. A lone "-" passes this line and fails below, where end
    // has not moved.
    if (text.empty() || !(isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-'))
        return false;
    char* end = nullptr;
    // strtoll sets errno only on failure, so an ERANGE left by an earlier call would refuse a good
    // number.
    errno = 0;
    const long long value = strtoll(text.c_str(), &end, 10);
    if (errno == ERANGE || end == text.c_str() || *end)
        return false;
    *out = value;
    return true;
}

// An achievement's percent: a number from 0 to 100.
bool readPercent(const std::string& text, float* out)
{
    // strtof skips leading spaces, so they are refused beforehand.
    if (text.empty() || isspace(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    const float value = strtof(text.c_str(), &end);
    // The range test is negated as a whole so that "nan", which strtof accepts, fails it: both
    // comparisons are false for it. "1e2" passes as 100.
    if (end == text.c_str() || *end || !(value >= 0.0f && value <= 100.0f))
        return false;
    *out = value;
    return true;
}

}  // namespace

// An empty file name selects gamecenter.txt. It is joined directly to the documents folder's text,
// with no separator added.
GameCenterLocal::GameCenterLocal(const std::string& file)
    : m_file(file.empty() ? std::string(ps_getDocumentsFolder()) + "gamecenter.txt" : file),
      m_alive(std::make_shared<bool>(true))
{
    setLocalPlayer("local." + userName(), userName());
    load();
}

// Queued closures hold a weak pointer to this flag and do nothing once it is false or gone. They
// run on the main loop, so the object must be destroyed on that thread for their check to hold
// until they finish.
GameCenterLocal::~GameCenterLocal()
{
    *m_alive = false;
}

// The maps and the login flag stay as they are. Scores are keyed by id, so a changed player finds
// only what is stored under the new id.
void GameCenterLocal::setLocalPlayer(const std::string& playerId, const std::string& alias)
{
    m_playerId = playerId;
    m_alias = alias;
}

// A null or empty name gives the bare prefix with its closing dot, which the achievement lists use
// to strip identifiers.
std::string GameCenterLocal::s_identifier(const char* name)
{
    return ps_getBundleText("CFBundleIdentifier") + "." + (name ? name : "");
}

// Level sets without a leaderboard of their own report to the game's one.
std::string GameCenterLocal::s_leaderboardIdentifier(const char* name)
{
    return s_identifier(name && name[0] ? name : "001");
}

// ---- the file ----

void GameCenterLocal::load()
{
    // Read whole at once: the shared open refuses a pipe, which would hold
    // the start until something wrote into it.
    std::vector<uint8_t> bytes;
    const int read = File::readWholeFile(m_file.c_str(), &bytes, kMaxFileSize);
    // errno must still be the one the read left, so no other call may come between the two.
    if (read == File::WHOLE_UNREADABLE) {
        // Another user's file: its scores are read at a start that can.
        fileTellUnreadable(m_file.c_str(), errno, "GameCenterLocal::load()");
        return;
    }
    // keepAside() gets the file now, before a later save() writes to the same path.
    if (read < 0) {
        logWarning("GameCenterLocal::load(): \"%s\" does not read; the scores start empty.\f", m_file.c_str());
        ProfileFile::keepAside(m_file.c_str(), "GameCenterLocal::load()");
        return;
    }
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string line;
    int refused = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind, player, identifier, value;
        // Three fields end at tabs and the value takes the rest of the line. A blank line, a
        // missing field or an empty value makes one of the reads fail, and the line is refused.
        if (!std::getline(fields, kind, '\t') || !std::getline(fields, player, '\t') ||
            !std::getline(fields, identifier, '\t') || !std::getline(fields, value)) {
            ++refused;
            continue;
        }
        // When a player and identifier occur twice, the later line replaces the earlier one, even
        // with a lower score.
        if (kind == "score") {
            int64_t score = 0;
            if (readScore(value, &score))
                m_scores[player][identifier] = score;
            else
                ++refused;
        } else if (kind == "alias") {
            // The third field of an alias line is only a filler that keeps four fields in every
            // line.
            m_aliases[player] = value;
        } else if (kind == "achievement") {
            float percent = 0.0f;
            if (readPercent(value, &percent))
                m_achievements[player][identifier] = percent;
            else
                ++refused;
        } else {
            ++refused;
        }
    }
    if (refused)
        logWarning("GameCenterLocal::load(): %d lines of \"%s\" are not understood and were skipped.\f", refused,
            m_file.c_str());
}

// Writes the whole file anew from the maps; startReport() takes a non-zero result as success.
int GameCenterLocal::save() const
{
    std::ostringstream out;
    for (const auto& player : m_scores)
        for (const auto& entry : player.second)
            out << "score\t" << player.first << '\t' << entry.first << '\t' << entry.second << '\n';
    // An alias that would break its line is left out. After the next load the leaderboard shows
    // that player's id in its place.
    for (const auto& player : m_aliases)
        if (plain(player.second))
            out << "alias\t" << player.first << "\t-\t" << player.second << '\n';
    // The stream writes a float with six significant digits, so 33.333332 comes back as 33.3333.
    for (const auto& player : m_achievements)
        for (const auto& entry : player.second)
            out << "achievement\t" << player.first << '\t' << entry.first << '\t' << entry.second << '\n';
    const std::string text = out.str();
    return ProfileFile::writeAtomically(
        m_file.c_str(), reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// A result of 0 stands both for no entry and for a held score of 0. The lookups use find() so that
// asking adds no empty entry.
int64_t GameCenterLocal::heldScore(const std::string& identifier) const
{
    auto player = m_scores.find(m_playerId);
    if (player == m_scores.end())
        return 0;
    auto entry = player->second.find(identifier);
    return entry == player->second.end() ? 0 : entry->second;
}

float GameCenterLocal::heldAchievement(const std::string& identifier) const
{
    auto player = m_achievements.find(m_playerId);
    if (player == m_achievements.end())
        return 0.0f;
    auto entry = player->second.find(identifier);
    return entry == player->second.end() ? 0.0f : entry->second;
}

// ---- the local player ----

void GameCenterLocal::authenticateLocalUser()
{
    // Stays true until the queued closure runs, so isLoggingIn() covers the wait.
    m_loggingIn = true;
    std::weak_ptr<bool> alive = m_alive;
    pf::RunLoop::main().perform([this, alive] {
        if (alive.expired() || !*alive.lock())
            return;
        m_loggingIn = false;
        // Read before the flag is set: the first login sends both messages, a repeated one only
        // EN_MSG_GC_AUTH_DONE.
        const bool changed = !m_authenticated;
        m_authenticated = true;
        enEngineLink::broadcastClientMessage(EN_MSG_GC_AUTH_DONE, 0, 0, nullptr, nullptr, 0);
        if (changed)
            enEngineLink::broadcastClientMessage(EN_MSG_GC_AUTHENTICATED, 0, 0, nullptr, nullptr, 0);
    });
}

int GameCenterLocal::isLocalPlayer(const char* playerId) const
{
    // Before the login completes even the matching id gives 0.
    return (m_authenticated && playerId && m_playerId == playerId) ? 1 : 0;
}

int GameCenterLocal::isLocalPlayerAlias(const char* name) const
{
    return (m_authenticated && name && m_alias == name) ? 1 : 0;
}

ProfileList* GameCenterLocal::profiles() const
{
    Engine* engine = Engine::s_instance();
    // A list set in m_profiles goes before the engine's own.
    return m_profiles ? m_profiles : (engine ? engine->profileList() : nullptr);
}

Profile* GameCenterLocal::createProfileFromLocal()
{
    ProfileList* list = profiles();
    if (!list || !m_authenticated)
        return nullptr;
    // The alias numbered past the players that hold it already.
    const std::string free = ProfileNames::s_firstFree(*list, m_alias.c_str());
    uint32_t* name = nullptr;
    if (!strToUtf32(&name, free.c_str()))
        return nullptr;
    Profile* profile = list->createProfile(name);
    // strToUtf32 allocated the name, so it is freed here whether or not a profile was made.
    memFree(MEM_MAIN, name);
    // Linked under the numbered name, not the bare alias, so the link matches the name the profile
    // was created with.
    if (profile)
        profile->linkGameCenterPlayer(m_playerId.c_str(), free.c_str(), 1);
    return profile;
}

Profile* GameCenterLocal::linkExistingProfile(Profile* profile)
{
    if (!profile || !m_authenticated)
        return profile;
    ProfileList* list = profiles();
    // Without a list there are no other names to compare with, so the alias is used as it stands.
    const std::string name = list ? ProfileNames::s_forLink(*list, *profile, m_alias.c_str()) : m_alias;
    profile->linkGameCenterPlayer(m_playerId.c_str(), name.c_str(), 1);
    return profile;
}

std::vector<GameCenterLocal::Row> GameCenterLocal::leaderboard(const char* name) const
{
    const std::string identifier = s_leaderboardIdentifier(name);
    std::vector<Row> rows;
    for (const auto& player : m_scores) {
        auto entry = player.second.find(identifier);
        // Players without a score on this board get no row; one without an alias is shown by id.
        if (entry == player.second.end())
            continue;
        auto alias = m_aliases.find(player.first);
        rows.push_back(
            {entry->second, alias != m_aliases.end() ? alias->second : player.first, player.first == m_playerId});
    }
    // Highest score first, and equal scores keep the order in which m_scores gave them: a 50, b
    // 70, c 50 becomes b, a, c.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.score > b.score; });
    return rows;
}

std::map<std::string, float> GameCenterLocal::heldAchievements() const
{
    std::map<std::string, float> held;
    auto player = m_achievements.find(m_playerId);
    // With the bundle identifier "a.b" the prefix is "a.b.", and "a.b.first" is returned as
    // "first". Entries that do not begin with the prefix are left out.
    const std::string prefix = s_identifier("");
    if (player != m_achievements.end())
        for (const auto& entry : player->second)
            if (entry.first.compare(0, prefix.size(), prefix) == 0)
                held[entry.first.substr(prefix.size())] = entry.second;
    return held;
}

void GameCenterLocal::showLeaderboard(const char* name)
{
    m_shownBoard = name ? name : "";
    logInfo("Leaderboard \"%s\":\f", s_leaderboardIdentifier(name).c_str());
    logIndent();
    for (const Row& row : leaderboard(name))
        logInfo("%lld %s\f", static_cast<long long>(row.score), row.alias.c_str());
    logUnindent();
    std::weak_ptr<bool> alive = m_alive;
    // The engine is looked up when the closure runs, since it may have gone after the call. The
    // table above is logged at once; only the client events wait.
    pf::RunLoop::main().perform([alive] {
        Engine* engine = Engine::s_instance();
        if (alive.expired() || !*alive.lock() || !engine)
            return;
        for (int id = 0; id < kMaxClients; ++id)
            if (engine->getClient(id))
                engine->sendClientEvent(id, "Command", "GameCenterLeaderboard");
    });
}

// ---- reports ----

void GameCenterLocal::startReport(GameCenterTransaction* transaction, std::function<void()> keep)
{
    // One transaction is held at a time, and answerSubmission() answers the one found here. The
    // previous report must be answered before the next one starts.
    m_transaction = transaction;
    if (transaction)
        transaction->setState(GameCenterTransaction::SENDING);
    // The login counts as it stands at the call. A report made while the login is still queued is
    // answered with 6, even though the login completes before its closure runs.
    const bool signedIn = m_authenticated;
    std::weak_ptr<bool> alive = m_alive;
    pf::RunLoop::main().perform([this, alive, signedIn, keep] {
        if (alive.expired() || !*alive.lock())
            return;
        int error = 6;  // not authenticated
        // keep() has to run before save() for the new value to reach the file. If the write fails
        // the maps still hold the value, and the next successful save() writes it.
        if (signedIn && plain(m_playerId)) {
            keep();
            error = save() ? 0 : 3;  // a failed write is a communications failure
        }
        answerSubmission(error);
    });
}

void GameCenterLocal::submitScore(Profile*, GameCenterTransaction* transaction, const char* leaderboard, int64_t score)
{
    const std::string identifier = s_leaderboardIdentifier(leaderboard);
    startReport(transaction, [this, identifier, score] {
        // The identifier becomes a field of a line in the file, so one with a tab or line end
        // never enters the maps.
        if (!plain(identifier))
            return;
        m_aliases[m_playerId] = m_alias;
        // Only a better score replaces the held one: with 1200 held, 900 changes nothing and 1500
        // is stored. A new entry starts at 0.
        int64_t& held = m_scores[m_playerId][identifier];
        held = std::max(held, score);
    });
}

void GameCenterLocal::submitAchievement(
    Profile*, GameCenterTransaction* transaction, const char* achievement, float percent)
{
    const std::string identifier = s_identifier(achievement);
    startReport(transaction, [this, identifier, percent] {
        if (!plain(identifier))
            return;
        // Progress never goes back: a report of 40 after 75 leaves 75.
        float& held = m_achievements[m_playerId][identifier];
        held = std::max(held, percent);
    });
}

void GameCenterLocal::answerSubmission(int error)
{
    GameCenterTransaction* transaction = m_transaction;
    // Cleared before the answer goes out, so a report started from within answer() keeps its
    // transaction and isSubmitting() already gives 0 there.
    m_transaction = nullptr;
    if (transaction)
        transaction->answer(error);
}

int GameCenterLocal::isSubmitting(const GameCenterTransaction* transaction) const
{
    // Null is tested first because m_transaction is null while nothing is being sent.
    return (transaction && transaction == m_transaction) ? 1 : 0;
}

void GameCenterLocal::requestAchievements(Profile* profile)
{
    // Stored even when null, which cancels an answer still queued for an earlier profile. Of two
    // quick requests only the later profile is answered: the first closure takes it and the second
    // finds null.
    m_listProfile = profile;
    if (!profile || !profile->getSettings())
        return;
    // 1 marks the request as under way; answerAchievementList() turns it into 2 when the list was
    // read, or 3 when nobody is logged in.
    profile->getSettings()->m_achState = 1;
    std::weak_ptr<bool> alive = m_alive;
    pf::RunLoop::main().perform([this, alive] {
        if (!alive.expired() && *alive.lock())
            answerAchievementList();
    });
}

void GameCenterLocal::answerAchievementList()
{
    Profile* profile = m_listProfile;
    m_listProfile = nullptr;
    if (!profile || !profile->getSettings())
        return;
    AppProfile* settings = profile->getSettings();
    // Counted before any removal; a different count at the end is what causes the profile to be
    // saved.
    const int queued = settings->childCount();
    if (!m_authenticated) {
        settings->m_achState = 3;
    } else {
        const std::string prefix = s_identifier("");
        for (const auto& entry : m_achievements[m_playerId]) {
            // The name after the prefix goes to the settings with the held percent: "a.b.first" at
            // 100 calls removeAchievement("first", 100).
            const size_t at = entry.first.find(prefix);
            if (at != std::string::npos)
                settings->removeAchievement(entry.first.substr(at + prefix.size()).c_str(), entry.second);
        }
        settings->m_achState = 2;
    }
    // The list's state starts again at every binding: written only when
    // reports Game Center holds already left the queue.
    if (settings->childCount() != queued)
        profile->saveSettings();
}

// Call this before a transaction is deleted: m_transaction is a plain pointer that a queued
// closure would still answer.
void GameCenterLocal::forgetTransaction(const GameCenterTransaction* transaction)
{
    if (transaction == m_transaction)
        m_transaction = nullptr;
}

// The same rule for a profile with a list request under way; the queued answer then finds null and
// returns.
void GameCenterLocal::forgetProfile(const Profile* profile)
{
    if (profile == m_listProfile)
        m_listProfile = nullptr;
}

// ---- services ----

void ps_initGameCenter()
{
    // A second call keeps the first manager, and with it the loaded scores and the login.
    if (g_manager)
        return;
    g_manager = new GameCenterLocal();
    g_gameCenterAvailable = true;
    GameCenterPlatform::s_install(g_manager);
}

GameCenterLocal* ps_getGameCenterManager()
{
    return g_manager;
}

int ps_isGameCenterAvailable()
{
    return g_gameCenterAvailable ? 1 : 0;
}

bool ps_isGameCenterPlayer(Profile* profile)
{
    const AppProfile* settings = profile ? profile->getSettings() : nullptr;
    // The profile must be enabled, carry a player id and match the local player. As
    // isLocalPlayer() requires a login, the result is false for every profile until then.
    return g_manager && settings && settings->m_gcEnabled && settings->m_playerId && settings->m_playerId[0] &&
        g_manager->isLocalPlayer(settings->m_playerId);
}

bool ps_isGameCenterLoggingIn()
{
    return g_manager && g_manager->isLoggingIn();
}

void ps_authenticateGameCenter()
{
    if (g_manager)
        g_manager->authenticateLocalUser();
}

bool ps_isGameCenterAuthenticated()
{
    return g_manager && g_manager->isAuthenticated();
}

Profile* ps_createGameCenterProfile()
{
    return g_manager ? g_manager->createProfileFromLocal() : nullptr;
}

Profile* ps_linkGameCenterProfile(Profile* profile)
{
    // Without a manager the profile comes back unchanged, whereas creating one gives null.
    return g_manager ? g_manager->linkExistingProfile(profile) : profile;
}

bool ps_isGameCenterSyncing(Profile* profile)
{
    // The player test comes first because it also proves that the profile and its settings exist.
    // Syncing means neither up to date nor failed.
    return ps_isGameCenterPlayer(profile) && !profile->getSettings()->m_upToDate &&
        !profile->getSettings()->m_syncFailed;
}

bool ps_isGameCenterSyncFailed(Profile* profile)
{
    return ps_isGameCenterPlayer(profile) && profile->getSettings()->m_syncFailed;
}

bool ps_isGameCenterAlias(const char* name)
{
    return g_manager && g_manager->isLocalPlayerAlias(name);
}

void ps_showGameCenterLeaderboard(const char* leaderboard)
{
    if (g_manager)
        g_manager->showLeaderboard(leaderboard);
}

void ps_submitGameCenterScore(
    Profile* profile, GameCenterTransaction* transaction, const char* leaderboard, int64_t score)
{
    // Without a manager the transaction is left untouched: its state does not change and no answer
    // follows.
    if (g_manager)
        g_manager->submitScore(profile, transaction, leaderboard, score);
}

void ps_requestGameCenterAchievements(Profile* profile)
{
    if (g_manager)
        g_manager->requestAchievements(profile);
}

void ps_submitGameCenterAchievement(
    Profile* profile, GameCenterTransaction* transaction, const char* achievement, float percent)
{
    if (g_manager)
        g_manager->submitAchievement(profile, transaction, achievement, percent);
}
