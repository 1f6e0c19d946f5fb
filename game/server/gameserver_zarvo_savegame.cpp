#include "game/server/gameserver_zarvo_savegame.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/platform/data.h"
#include "engine/platform/file.h"
#include "engine/platform/fileunreadable.h"
#include "engine/platform/ios/ios_platform.h"
#include "engine/platform/log.h"
#include "engine/platform/memorymanager.h"
#include "engine/platform/thread.h"
#include "engine/runtime/enenginelink.h"
#include "engine/runtime/profile.h"
#include "engine/runtime/profilefile.h"
#include "engine/runtime/writequeue.h"
#include "engine/state/statemachine.h"
#include "game/profile/zarvo1profile.h"
#include "game/server/gameserver_zarvo.h"
#include "game/server/gameserver_zarvo_modes.h"
#include "game/server/gameserver_zarvo_savegame_file.h"
#include "game/server/gameserverprofile_zarvo.h"
#include "game/shared/gamemode.h"

namespace {

const char* const kFolderKeys[12] = {"adventure", "gauntlet", "survival", "practice", "adventure_zarvo_kt",
    "gauntlet_zarvo_kt", "survival_zarvo_kt", "practice_zarvo_kt", "adventure_zarvo_2", "gauntlet_zarvo_2",
    "survival_zarvo_2", "practice_zarvo_2"};
const uint8_t kMagic[4] = {'Z', 'R', 'V', '2'};
const int kLargestImage = 112980;
// Far above the largest image compressed; anything bigger is not a save.
const long kMaxFileSize = 1024 * 1024;
const int kMaxSchedulerEvents = 10000;
const size_t kMaxStatisticWords = 256;

// Records that carry so many statistic words.
size_t statisticRecords(size_t words)
{
    return (words + SAVE_STATISTICS_PER_RECORD - 1) / SAVE_STATISTICS_PER_RECORD;
}

enum { MAX_CLIENTS = 4, MODE_COUNT = GM_COUNT };

// Saves, tests and deletions of one file must not overlap: a save that
// settles a result rewrites the file it read.
std::recursive_mutex g_fileLock;
// The saves a game of this run must not write over (under g_fileLock).
std::set<std::string> g_keptSaves;

Profile* profileFor(int clientId, gameServerProfile* serverProfile)
{
    if (gameServerProfile_Zarvo* own = dynamic_cast<gameServerProfile_Zarvo*>(serverProfile))
        if (Profile* profile = own->currentProfile())
            return profile;
    return gameServerProfile_Zarvo(clientId).currentProfile();
}

// The save's folder into folder and its file into out (SAVE_PATH_SIZE bytes
// each); nothing is created: a lookup only reads.
int buildPath(Profile* profile, int gameMode, char* out, char* folder = nullptr)
{
    out[0] = 0;
    if (!profile)
        return 0;
    const char* key = (gameMode >= 0 && gameMode < MODE_COUNT) ? kFolderKeys[gameMode] : "";
    char own[gameServer_Zarvo::SAVE_PATH_SIZE];
    if (!folder)
        folder = own;
    const int n = snprintf(folder, gameServer_Zarvo::SAVE_PATH_SIZE, "%ssavegames/%s%s", ps_getCommonAppDataFolder(),
        key, key[0] ? "/" : "");
    if (n < 0 || n >= gameServer_Zarvo::SAVE_PATH_SIZE)
        return 0;
    const int m = snprintf(out, gameServer_Zarvo::SAVE_PATH_SIZE, "%s%u.sav", folder, profile->getId());
    if (m < 0 || m >= gameServer_Zarvo::SAVE_PATH_SIZE) {
        out[0] = 0;
        return 0;
    }
    return 1;
}

uint32_t readU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Everything of a save, checked whole before any of it reaches a server.
struct ParsedSave {
    int32_t gameMode = 0, difficulty = 0, stage = 0, level = 0, attempts = 0;
    int64_t score = 0;
    uint32_t version = 0;
    gameProgress progress;
    std::vector<uint8_t> scheduler;
    char checkpoint[SAVE_CHECKPOINT_SIZE];
    gameScore playerScore;
    bool full = false;
    std::vector<gameChain> chains;
    std::vector<std::vector<gamePiece>> pieces;  // per chain, tail first
    std::vector<gamePowerup> powerups;
    // Results the profile had not kept when the save was written, oldest first.
    std::vector<gamePendingResult> results;
    // The player's lifetime score with the game's points; -1: none.
    int64_t lifetime = -1;
    // The player's other statistics with the game's; empty: none.
    std::vector<uint32_t> statistics;
    // Records after the results: the totals and the statistics.
    size_t carriedRecords() const { return (lifetime >= 0 ? 1 : 0) + statisticRecords(statistics.size()); }
    // The save holds nothing to resume, only a lost game's result.
    bool gameOver() const
    {
        for (const gamePendingResult& r : results)
            if (r.flags & RF_GAME_OVER)
                return true;
        return false;
    }
};

enum ReadResult { READ_OK, READ_MISSING, READ_DAMAGED, READ_UNREADABLE };

int readWholeFile(const char* path, std::vector<uint8_t>& out)
{
    switch (File::readWholeFile(path, &out, kMaxFileSize)) {
    case File::WHOLE_READ: return READ_OK;
    case File::WHOLE_MISSING: return READ_MISSING;
    case File::WHOLE_UNREADABLE: return READ_UNREADABLE;
    default: return READ_DAMAGED;
    }
}

// → 1 when the file is a whole save: checksum, header, every section and
// its counts.
int parseSave(const std::vector<uint8_t>& file, ParsedSave& save)
{
    const size_t minimum = gameServer_Zarvo::SAVE_HEADER_SIZE + COMPRESSED_HEADER_SIZE + SAVE_TRAILER_SIZE;
    if (file.size() < minimum || memcmp(file.data(), kMagic, 4) != 0)
        return 0;
    const size_t checked = file.size() - SAVE_TRAILER_SIZE;
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), file.data(), static_cast<uInt>(checked));
    if (readU32(file.data() + checked) != static_cast<uint32_t>(crc))
        return 0;
    gameSaveReader header(file.data() + 4, gameServer_Zarvo::SAVE_HEADER_SIZE - 4);
    save.version = header.u32();
    save.gameMode = header.i32();
    save.difficulty = header.i32();
    save.score = header.i64();
    save.stage = header.i32();
    save.level = header.i32();
    save.attempts = header.i32();
    if (save.difficulty < 0 || save.difficulty > 3 || save.stage < 1 || save.level < 1)
        return 0;

    void* body = nullptr;
    size_t bodySize = 0;
    if (!uncompressData(file.data() + gameServer_Zarvo::SAVE_HEADER_SIZE, checked - gameServer_Zarvo::SAVE_HEADER_SIZE,
            &body, &bodySize, MEM_TEMPORARY))
        return 0;
    gameSaveReader r(static_cast<const uint8_t*>(body), bodySize);
    bool good = r.marker() && (r.progress(save.progress), r.marker());
    if (good) {
        const int32_t events = r.i32();
        good = events >= 0 && events <= kMaxSchedulerEvents && r.left() >= 12u * events;
        if (good) {
            const uint8_t* start = r.at() - 4;
            r.skip(12u * events);
            save.scheduler.assign(start, r.at());
        }
    }
    good = good && r.marker();
    if (good) {
        r.bytes(save.checkpoint, sizeof(save.checkpoint));
        save.checkpoint[sizeof(save.checkpoint) - 1] = 0;
        good = r.marker() && (r.score(save.playerScore), r.ok());
    }
    save.full = !(save.progress.playFlags & PF_NO_CHECKPOINT);
    if (good && save.full) {
        good = r.marker();
        int total = 0;
        while (good && !r.atMarker()) {
            gameChain chain;
            r.chain(chain);
            const int previous = save.chains.empty() ? -1 : save.chains.back().pathIndex;
            const int path = chain.pathIndex;
            // Each count is bounded before it is added: a damaged one must
            // neither overflow the total nor size the piece list.
            good = r.ok() && path > previous && path < GAME_PATH_COUNT && save.progress.pieceCount[path] >= 0 &&
                save.progress.pieceCount[path] <= GAME_PIECE_COUNT;
            if (good) {
                total += save.progress.pieceCount[path];
                save.chains.push_back(chain);
            }
        }
        good = good && total <= GAME_PIECE_COUNT && r.marker();
        for (size_t c = 0; good && c < save.chains.size(); ++c) {
            const int path = save.chains[c].pathIndex;
            save.pieces.emplace_back(static_cast<size_t>(save.progress.pieceCount[path]));
            for (gamePiece& piece : save.pieces.back()) {
                r.piece(piece);
                good = good && r.ok() && piece.pathIndex == path;
            }
        }
        const int powerups = save.progress.livePowerups;
        good = good && r.marker() && powerups >= 0 && powerups <= GAME_POWERUP_COUNT;
        for (int i = 0; good && i < powerups; ++i) {
            save.powerups.emplace_back();
            r.powerup(save.powerups.back());
            good = r.ok();
        }
    }
    good = good && r.marker() && r.ok();
    while (good && r.left() > 0) {
        gamePendingResult result {};
        r.result(result);
        if (r.ok() && result.kind == SAVE_TOTALS_KIND && save.lifetime < 0) {
            save.lifetime = static_cast<int64_t>(static_cast<uint32_t>(result.gameMode)) |
                (static_cast<int64_t>(result.difficulty) << 32);
            good = save.lifetime >= 0;
            continue;
        }
        if (r.ok() && result.kind == SAVE_STATISTICS_KIND) {
            // In order, and no more than a player has.
            good = static_cast<size_t>(result.gameMode) == save.statistics.size() &&
                save.statistics.size() < kMaxStatisticWords;
            for (int32_t w :
                {result.difficulty, result.stage, result.level, result.mapId, result.countBefore, result.flags})
                save.statistics.push_back(static_cast<uint32_t>(w));
            continue;
        }
        good = r.ok() && (result.kind == RESULT_WON || result.kind == RESULT_LOST) &&
            save.results.size() < gameResultLife::MAX_WAITING + 1;
        save.results.push_back(result);
    }
    memFree(MEM_TEMPORARY, body);
    return good ? 1 : 0;
}

// The header, the body packed and the checksum into out. → a save result.
int packSave(const uint8_t* header, const uint8_t* body, size_t bodySize, std::vector<uint8_t>* out)
{
    void* block = nullptr;
    size_t blockSize = 0;
    if (!compressData(body, bodySize, &block, &blockSize, MEM_TEMPORARY))
        return SAVE_COMPRESS_FAILED;
    const size_t fileSize = gameServer_Zarvo::SAVE_HEADER_SIZE + blockSize + SAVE_TRAILER_SIZE;
    out->resize(fileSize);
    uint8_t* at = out->data();
    memcpy(at, header, gameServer_Zarvo::SAVE_HEADER_SIZE);
    memcpy(at + gameServer_Zarvo::SAVE_HEADER_SIZE, block, blockSize);
    memFree(MEM_TEMPORARY, block);
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), at, static_cast<uInt>(fileSize - SAVE_TRAILER_SIZE));
    gameSaveWriter trailer(at + fileSize - SAVE_TRAILER_SIZE, SAVE_TRAILER_SIZE);
    trailer.u32(static_cast<uint32_t>(crc));
    return SAVE_OK;
}

// The save packed and put in place of the file; out, when given, takes its
// bytes. → a save result.
int packAndReplace(
    const char* path, const uint8_t* header, const uint8_t* body, size_t bodySize, std::vector<uint8_t>* out = nullptr)
{
    std::vector<uint8_t> own;
    std::vector<uint8_t>& bytes = out ? *out : own;
    const int packed = packSave(header, body, bodySize, &bytes);
    return packed == SAVE_OK ? gameSaveFile::s_replace(path, bytes.data(), bytes.size()) : packed;
}

// Results decided while the player's file could not be read hold the
// defaults' counts. The first start that reads the file gives each the
// file's count, in order, and writes the save with them before any is kept,
// so that a stop after the player's file kept them finds them kept. pending
// takes the results still to be kept, with those counts. → 0 when the save
// could not be written with them: nothing may be kept from it then.
int countAgainstFile(const char* path, std::vector<uint8_t>& file, ParsedSave& save, gameServerProfile* profile,
    std::vector<gamePendingResult>* pending)
{
    pending->clear();
    bool uncounted = false;
    for (const gamePendingResult& r : save.results)
        uncounted = uncounted || (r.flags & RF_UNCOUNTED);
    if (!uncounted || !profile)
        return 1;
    std::vector<gamePendingResult> results = save.results;
    for (gamePendingResult& r : results) {
        int count =
            profile->levelResultCount(r.gameMode, r.difficulty, r.stage, r.level, r.mapId, r.kind == RESULT_WON);
        if (count < 0)
            return 0;
        for (const gamePendingResult& before : *pending)
            count += profile->levelResultShare(before, r);
        if (r.flags & RF_UNCOUNTED) {
            r.countBefore = count;
            r.flags &= ~RF_UNCOUNTED;
        } else if (count != r.countBefore) {
            continue;  // kept before the stop
        }
        pending->push_back(r);
    }
    void* body = nullptr;
    size_t bodySize = 0;
    const size_t checked = file.size() - SAVE_TRAILER_SIZE;
    if (!uncompressData(file.data() + gameServer_Zarvo::SAVE_HEADER_SIZE, checked - gameServer_Zarvo::SAVE_HEADER_SIZE,
            &body, &bodySize, MEM_TEMPORARY))
        return 0;
    uint8_t* first =
        static_cast<uint8_t*>(body) + bodySize - SAVE_RESULT_SIZE * (results.size() + save.carriedRecords());
    for (size_t i = 0; i < results.size(); ++i) {
        // Past the record's marker and its first six words.
        gameSaveWriter w(first + SAVE_RESULT_SIZE * i + SAVE_MARKER_SIZE + 6 * 4, 8);
        w.i32(results[i].countBefore);
        w.i32(results[i].flags);
    }
    std::vector<uint8_t> written;
    const int result = packAndReplace(path, file.data(), static_cast<const uint8_t*>(body), bodySize, &written);
    memFree(MEM_TEMPORARY, body);
    if (result != SAVE_OK)
        return 0;
    file = std::move(written);
    save.results = std::move(results);
    return 1;
}

// Results the save carries because the game stopped before the profile
// kept them: each kept now, oldest first, unless the profile's count has
// moved past the one the save noted (it was kept before the stop). → 1 when
// the save must then let go of them (*keptNow: the player's file was queued
// with one), 0 when there is nothing to do, as while the player's records are
// not there to tell.
int keepCarriedResults(const ParsedSave& save, gameServerProfile* profile, bool* keptNow)
{
    if (save.results.empty() || !profile)
        return 0;
    for (const gamePendingResult& r : save.results) {
        const int won = r.kind == RESULT_WON;
        const int count = profile->levelResultCount(r.gameMode, r.difficulty, r.stage, r.level, r.mapId, won);
        if (count < 0)
            return 0;
        if (count != r.countBefore)
            continue;
        if (r.flags & RF_DEATH)
            profile->addStatistic("Lives", "S2", 1.0f);
        profile->keepEarlierLevelResult(r.gameMode, r.difficulty, r.stage, r.level, r.mapId, won);
        logInfo("gameServer_Zarvo: the %s of level %d-%d, saved before the game stopped, is kept now\f",
            won ? "win" : "loss", r.stage, r.level);
        *keptNow = true;
    }
    return 1;
}

// What the player's file may have missed when the program stopped: the
// lifetime score as the save left it (points the game made before the save)
// and a lost map game's record of the map. Each raised to what the save
// shows, which counts nothing twice. → 1 when the player's file was queued.
int raiseToSave(const ParsedSave& save, gameServerProfile* profile)
{
    if (!profile)
        return 0;
    int raised = save.lifetime >= 0 && profile->raiseLifetimeScore(save.lifetime);
    raised |= profile->raiseStatistics(save.statistics);
    if (save.gameOver() && gameModeIsMapGame(save.gameMode))
        raised |= gameRecordModeResult(profile, save.gameMode, save.stage, save.score, save.progress.levelCounter);
    if (raised)
        profile->save();
    return raised;
}

// The save carries the kept results no longer: one that held only a lost
// game's result goes. Nothing when the file changed since it was read.
void dropCarriedResult(const char* path, const std::vector<uint8_t>& file, const ParsedSave& save)
{
    if (!File::holdsBytes(path, file.data(), file.size()))
        return;
    if (save.gameOver()) {
        ps_removeFile(path);
        return;
    }
    void* body = nullptr;
    size_t bodySize = 0;
    const size_t checked = file.size() - SAVE_TRAILER_SIZE;
    if (!uncompressData(file.data() + gameServer_Zarvo::SAVE_HEADER_SIZE, checked - gameServer_Zarvo::SAVE_HEADER_SIZE,
            &body, &bodySize, MEM_TEMPORARY))
        return;
    // The lifetime score and statistics it carried were raised when it was read.
    const size_t records = save.results.size() + save.carriedRecords();
    packAndReplace(path, file.data(), static_cast<const uint8_t*>(body), bodySize - SAVE_RESULT_SIZE * records);
    memFree(MEM_TEMPORARY, body);
}

// A save read whose result the profile has kept, to be let go of.
struct CarriedResult {
    std::string path;
    std::vector<uint8_t> file;
    ParsedSave save;
};

// The player's file keeps the results before the saves let go of them, and
// only a file written holds them: while it fails, the saves go on carrying
// them for a later start. The wait for the writer is outside the file lock:
// a job on the writer may take it (a save being written does).
void dropCarriedResults(std::vector<CarriedResult>& carried, bool keptNow, gameServerProfile* profile)
{
    if (carried.empty())
        return;
    if (keptNow && profile && !profile->lastSaveWritten()) {
        for (const CarriedResult& c : carried)
            logWarning("gameServer_Zarvo: the saved game \"%s\" stays as it is: the player's file that counts what it "
                       "carries was not written\f",
                c.path.c_str());
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(g_fileLock);
    for (const CarriedResult& c : carried)
        dropCarriedResult(c.path.c_str(), c.file, c.save);
}

// → READ_OK with save filled, READ_MISSING, READ_UNREADABLE (told, left as it
// is), or READ_DAMAGED after moving the file aside with a message.
int loadSave(const char* path, ParsedSave& save, std::vector<uint8_t>& file)
{
    const int read = readWholeFile(path, file);
    if (read == READ_MISSING)
        return READ_MISSING;
    if (read == READ_UNREADABLE) {
        fileTellUnreadable(path, errno, "gameServer_Zarvo::_readSaveGame()");
        return READ_UNREADABLE;
    }
    if (read == READ_OK && parseSave(file, save))
        return READ_OK;
    logWarning("gameServer_Zarvo::_readSaveGame(): The saved game \"%s\" is damaged and cannot be resumed.\f", path);
    ProfileFile::keepAside(path, "gameServer_Zarvo::_readSaveGame()");
    return READ_DAMAGED;
}

// A won game's save beside a player's file that holds the game's whole end:
// the program stopped between that file and the save's removal. Whatever
// it carried was kept before that file was written. The save must show its
// game's last level won: a game number alone, which a damaged file can give
// again, never ends another game.
bool isEndedGame(const ParsedSave& save, gameServerProfile* profile)
{
    return (save.progress.playFlags & PF_GAME_WON) && profile &&
        profile->isEndedGame(save.gameMode, save.progress.gameNumber, save.difficulty);
}

// Every mode's save of the player, before any of them is offered or a game
// replaces one: a result that one of them carries must be kept before
// another game moves the profile's counts. A damaged save is moved aside,
// an ended one removed.
void settleResults(int clientId)
{
    gameServerProfile_Zarvo profile(clientId);
    // Records that are never written keep nothing: the saves keep it all
    // until a start that can write the player's file.
    if (!profile.keepsRecords())
        return;
    std::vector<CarriedResult> carried;
    bool keptNow = false;
    {
        std::lock_guard<std::recursive_mutex> lock(g_fileLock);
        for (int mode = 0; mode < MODE_COUNT; ++mode) {
            CarriedResult c;
            char path[gameServer_Zarvo::SAVE_PATH_SIZE];
            if (!buildPath(profile.currentProfile(), mode, path) || loadSave(path, c.save, c.file) != READ_OK)
                continue;
            if (isEndedGame(c.save, &profile)) {
                logInfo("gameServer_Zarvo: the saved game \"%s\" was won and its end is kept: removed\f", path);
                ps_removeFile(path);
                continue;
            }
            std::vector<gamePendingResult> pending;
            if (!countAgainstFile(path, c.file, c.save, &profile, &pending))
                continue;
            keptNow = raiseToSave(c.save, &profile) || keptNow;
            if (keepCarriedResults(c.save, &profile, &keptNow)) {
                c.path = path;
                carried.push_back(std::move(c));
            }
        }
    }
    dropCarriedResults(carried, keptNow, &profile);
}

// The player whose saves were settled last, per client: a profile and its Id.
struct Settled {
    const Profile* profile = nullptr;
    uint32_t id = 0;
};
Settled g_settled[MAX_CLIENTS];

int activePathCount(const gameLevelScript& script, int* paths)
{
    int n = 0;
    for (int p = 0; p < GAME_PATH_COUNT; ++p)
        if (script.paths[p].flags & PATH_ENTRY_ACTIVE)
            paths[n++] = p;
    return n;
}

// A saved record over a pool record: its pool index and list links stay.
template <class T> void copyKeepingLinks(T* record, const T& saved)
{
    T* next = record->next;
    T* previous = record->previous;
    const int32_t index = record->index;
    *record = saved;
    record->index = index;
    record->next = next;
    record->previous = previous;
}

}  // namespace

int gameSaveCheck(const uint8_t* data, size_t size)
{
    ParsedSave save;
    return parseSave(std::vector<uint8_t>(data, data + size), save);
}

// ---- paths, tests and deletion ----

int gameServer_Zarvo::s_getSaveGamePath(int clientId, int gameMode, char* out)
{
    return buildPath(profileFor(clientId, nullptr), gameMode, out);
}

int gameServer_Zarvo::s_getSaveGameSize()
{
    return kLargestImage;
}

void gameServer_Zarvo::s_settleSaveGames(int clientId)
{
    s_waitForWriter();
    settleResults(clientId);
    if (clientId >= 0 && clientId < MAX_CLIENTS) {
        const Profile* profile = profileFor(clientId, nullptr);
        g_settled[clientId] = Settled {profile, profile ? profile->getId() : 0};
    }
}

int gameServer_Zarvo::s_saveGamesSettled(int clientId)
{
    if (clientId < 0 || clientId >= MAX_CLIENTS)
        return 0;
    const Profile* profile = profileFor(clientId, nullptr);
    return profile && g_settled[clientId].profile == profile && g_settled[clientId].id == profile->getId() ? 1 : 0;
}

int gameServer_Zarvo::s_testSaveGame(int clientId, int gameMode, uint8_t* header)
{
    // What the writer still holds is the newer game.
    s_waitForWriter();
    std::lock_guard<std::recursive_mutex> lock(g_fileLock);
    char path[SAVE_PATH_SIZE];
    ParsedSave save;
    std::vector<uint8_t> file;
    if (!s_getSaveGamePath(clientId, gameMode, path) || readWholeFile(path, file) != READ_OK || !parseSave(file, save))
        return 0;
    gameServerProfile_Zarvo profile(clientId);
    if (save.version != SAVE_VERSION || save.gameMode != gameMode || save.gameOver() || isEndedGame(save, &profile))
        return 0;
    if (header) {
        gameSaveWriter w(header, SAVE_HEADER_SIZE);
        w.bytes(kMagic, 4);
        w.u32(save.version);
        w.i32(save.gameMode);
        w.i32(save.difficulty);
        w.i64(save.score);
        w.i32(save.stage);
        w.i32(save.level);
        w.i32(save.attempts);
    }
    return 1;
}

int gameServer_Zarvo::s_saveGameInPlay(int clientId, int gameMode)
{
    s_waitForWriter();
    std::lock_guard<std::recursive_mutex> lock(g_fileLock);
    char path[SAVE_PATH_SIZE];
    std::vector<uint8_t> file;
    ParsedSave save;
    if (!s_getSaveGamePath(clientId, gameMode, path) || readWholeFile(path, file) != READ_OK || !parseSave(file, save))
        return 0;
    gameServerProfile_Zarvo profile(clientId);
    return save.full && save.checkpoint[0] && !save.gameOver() && !isEndedGame(save, &profile) ? 1 : 0;
}

int gameServer_Zarvo::s_deleteSaveGame(int clientId, int gameMode)
{
    // A save still writing would put the file back.
    s_waitForWriter();
    std::lock_guard<std::recursive_mutex> lock(g_fileLock);
    char path[SAVE_PATH_SIZE];
    if (!s_getSaveGamePath(clientId, gameMode, path))
        return 0;
    return ps_removeFile(path);
}

int gameServer_Zarvo::s_deleteSaveGamesOf(Profile* profile)
{
    // A save still writing would put a file back.
    s_waitForWriter();
    std::lock_guard<std::recursive_mutex> lock(g_fileLock);
    int removed = 0;
    for (int mode = 0; mode < MODE_COUNT; ++mode) {
        char path[SAVE_PATH_SIZE];
        if (buildPath(profile, mode, path) && ps_removeFile(path))
            ++removed;
    }
    return removed;
}

int gameServer_Zarvo::s_saveGameExists(int clientId, int gameMode)
{
    return s_testSaveGame(clientId, gameMode, nullptr);
}

int gameServer_Zarvo::s_saveGameKept(int clientId, int gameMode)
{
    std::lock_guard<std::recursive_mutex> lock(g_fileLock);
    char path[SAVE_PATH_SIZE];
    return s_getSaveGamePath(clientId, gameMode, path) && g_keptSaves.count(path) ? 1 : 0;
}

void gameServer_Zarvo::_keepUncountedSave()
{
    _releaseKeptSave();
    char path[SAVE_PATH_SIZE];
    if (!m_profile || m_profile->keepsRecords() ||
        !buildPath(profileFor(clientId(), m_profile), m_progress.gameMode, path))
        return;
    s_waitForWriter();
    std::lock_guard<std::recursive_mutex> lock(g_fileLock);
    std::vector<uint8_t> file;
    ParsedSave save;
    if (readWholeFile(path, file) != READ_OK || !parseSave(file, save) ||
        (save.results.empty() && !(save.progress.playFlags & PF_GAME_WON)))
        return;
    m_keptSave = path;
    g_keptSaves.insert(m_keptSave);
    logWarning("gameServer_Zarvo: the saved game \"%s\" holds what the player's file, which cannot be written, has "
               "not counted: it stays, and the new game is not saved\f",
        path);
}

void gameServer_Zarvo::_releaseKeptSave()
{
    if (m_keptSave.empty())
        return;
    std::lock_guard<std::recursive_mutex> lock(g_fileLock);
    g_keptSaves.erase(m_keptSave);
    m_keptSave.clear();
}

void gameServer_Zarvo::_deleteSaveGame(int gameMode, uint32_t afterWrite)
{
    // Behind the saves queued before it, as the frames go on.
    char path[SAVE_PATH_SIZE];
    if (!buildPath(profileFor(clientId(), m_profile), gameMode, path))
        return;
    // What ends the game is in no file: a start that can write the player's
    // file goes on from the save and counts it then.
    if (m_profile && !m_profile->keepsRecords()) {
        logWarning("gameServer_Zarvo: the saved game \"%s\" stays: the player's file cannot be written\f", path);
        return;
    }
    const std::string file(path);
    WriteQueue::s_push([file, afterWrite] {
        int written = 1;
        if (afterWrite && WriteQueue::s_poll(afterWrite, &written) && !written) {
            logWarning("gameServer_Zarvo: the saved game \"%s\" stays: the player's file that ends it was not "
                       "written\f",
                file.c_str());
            return 0;
        }
        std::lock_guard<std::recursive_mutex> lock(g_fileLock);
        return ps_removeFile(file.c_str());
    });
}

void gameServer_Zarvo::_deleteSaveGameBehindRecords(int gameMode)
{
    uint32_t ticket = 0;
    if (m_profile && !m_profile->queueSave(&ticket)) {
        char path[SAVE_PATH_SIZE];
        if (buildPath(profileFor(clientId(), m_profile), gameMode, path))
            logWarning("gameServer_Zarvo: the saved game \"%s\" stays: the player's file that ends it was not "
                       "written\f",
                path);
        return;
    }
    _deleteSaveGame(gameMode, ticket);
}

int gameServer_Zarvo::_saveNow()
{
    m_saveWritten = 0;
    m_saveFailed = 0;
    char path[SAVE_PATH_SIZE];
    if (!buildPath(profileFor(clientId(), m_profile), m_progress.gameMode, path))
        return 0;
    saveCurrentGame();
    return m_saveFailed ? 0 : 1;
}

void gameServer_Zarvo::_keepResult(const gamePendingResult& r, bool earlier)
{
    if (!m_profile)
        return;
    if (r.flags & RF_DEATH)
        m_profile->addStatistic("Lives", "S2", 1.0f);
    const int won = r.kind == RESULT_WON;
    if (earlier)
        m_profile->keepEarlierLevelResult(r.gameMode, r.difficulty, r.stage, r.level, r.mapId, won);
    else
        m_profile->recordLevelResult(r.gameMode, r.difficulty, r.stage, r.level, r.mapId, won);
}

void gameServer_Zarvo::_keepWaitingResults(uint32_t lastNumber)
{
    // Kept by records never written, they would go with the next save.
    if (m_profile && !m_profile->keepsRecords())
        return;
    std::vector<gameResultLife::Waiting>& waiting = levelResult.waiting;
    size_t kept = 0;
    while (kept < waiting.size() && waiting[kept].number <= lastNumber) {
        const gamePendingResult& r = waiting[kept++].result;
        _keepResult(r, false);
        logInfo("gameServer_Zarvo: the %s of level %d-%d is kept now, with a save that carries it\f",
            r.kind == RESULT_WON ? "win" : "loss", r.stage, r.level);
    }
    waiting.erase(waiting.begin(), waiting.begin() + static_cast<long>(kept));
}

void gameServer_Zarvo::_keepSavedResults(uint32_t lastNumber)
{
    levelResult.savedNumber = std::max(levelResult.savedNumber, lastNumber);
    _keepWaitingResults(lastNumber);
}

void gameServer_Zarvo::_pollCarriers(bool wait)
{
    std::vector<gameResultLife::Carrier>& carriers = levelResult.carriers;
    if (carriers.empty())
        return;
    if (wait)
        s_waitForWriter();
    // The writer runs its jobs in order: the first still writing holds back
    // those behind it.
    size_t done = 0;
    uint32_t written = 0;
    int result = SAVE_OK;
    for (; done < carriers.size() && WriteQueue::s_poll(carriers[done].ticket, &result); ++done)
        if (result == SAVE_OK)
            written = carriers[done].lastNumber;
    carriers.erase(carriers.begin(), carriers.begin() + static_cast<long>(done));
    if (written)
        _keepSavedResults(written);
}

// ---- writing ----

// A save as the main thread made it: the thread that writes it reads nothing
// of the server's, whose records change every frame.
struct gameSaveImage {
    gameSaveImage() = default;
    gameSaveImage(const gameSaveImage&) = delete;
    gameSaveImage& operator=(const gameSaveImage&) = delete;
    ~gameSaveImage()
    {
        if (data)
            memFree(MEM_TEMPORARY, data);
    }
    uint8_t* data = nullptr;  // header and body, not yet packed
    size_t size = 0;
    char path[gameServer_Zarvo::SAVE_PATH_SIZE] = {};
    char folder[gameServer_Zarvo::SAVE_PATH_SIZE] = {};
    // The results it carries, oldest first; the waiting ones are numbered up
    // to lastNumber.
    std::vector<gamePendingResult> results;
    uint32_t lastNumber = 0;
    // EV_SAVE_DONE follows the write: a client waits for it.
    bool answered = true;
};

namespace {

// → a save result. The folder is made here: only a save written needs it.
int writeImage(const gameSaveImage& image)
{
    std::lock_guard<std::recursive_mutex> lock(g_fileLock);
    ps_createDirectory(image.folder);
    const int result = packAndReplace(image.path, image.data, image.data + gameServer_Zarvo::SAVE_HEADER_SIZE,
        image.size - gameServer_Zarvo::SAVE_HEADER_SIZE);
    if (result == SAVE_OK)
        for (const gamePendingResult& r : image.results)
            logInfo(
                "gameServer_Zarvo::_writeSaveGame(): saved with the %s of level %d-%d, which the profile keeps next\f",
                r.kind == RESULT_WON ? "win" : "loss", r.stage, r.level);
    return result;
}

}  // namespace

int gameServer_Zarvo::_buildSaveImage(gameSaveImage& image, int* result)
{
    *result = SAVE_OK;
    Profile* profile = profileFor(clientId(), m_profile);
    if (!buildPath(profile, m_progress.gameMode, image.path, image.folder)) {
        *result = SAVE_OPEN_FAILED;
        return 0;
    }
    // A web-play visitor's game is never kept.
    if (profile->m_temporary)
        return 0;
    // A fresh game nobody played here (the map after a level left) must not
    // take the place of the game saved before it.
    if (!playBegun)
        return 0;
    // The save there is all that holds what the player's file has not counted.
    if (!m_keptSave.empty()) {
        fileLogNotWrittenOver(image.path, "gameServer_Zarvo::_writeSaveGame()");
        *result = SAVE_UNREADABLE;
        return 0;
    }

    // Past the final stage no level loads: such a file could not be resumed,
    // and the won last level's save stays instead.
    const int finalStage = m_levelScript.difficulty.finalStage;
    if (gameModeIsAdventure(m_progress.gameMode) && finalStage > 0 && m_progress.stage > finalStage)
        return 0;

    const bool full = !(m_progress.playFlags & PF_NO_CHECKPOINT);
    int paths[GAME_PATH_COUNT];
    const int active = activePathCount(m_levelScript, paths);
    int pieces = 0, powerups = 0;
    if (full) {
        for (int i = 0; i < active; ++i)
            for (const gamePiece* p = m_chains[paths[i]].tail; p && pieces <= GAME_PIECE_COUNT; p = p->previous)
                ++pieces;
        for (const gamePowerup* u = m_powerupLive; u && powerups <= GAME_POWERUP_COUNT; u = u->next)
            ++powerups;
    }
    // The results the profile waits for go with every save until one is
    // written; those kept in play, until the player's file is.
    if (m_profile && m_profile->lastSaveWrittenYet())
        levelResult.keptInPlay.clear();
    const size_t room =
        gameResultLife::MAX_WAITING + 1 - levelResult.waiting.size() - (levelResult.held.kind != RESULT_NONE ? 1 : 0);
    if (levelResult.keptInPlay.size() > room) {
        logWarning("gameServer_Zarvo: %d results kept in play are no longer carried: %d more wait for a save\f",
            int(levelResult.keptInPlay.size() - room), int(levelResult.waiting.size()));
        levelResult.keptInPlay.erase(levelResult.keptInPlay.begin(),
            levelResult.keptInPlay.begin() + static_cast<long>(levelResult.keptInPlay.size() - room));
    }
    std::vector<gamePendingResult> carried = levelResult.keptInPlay;
    for (const gameResultLife::Waiting& w : levelResult.waiting)
        carried.push_back(w.result);
    if (levelResult.held.kind != RESULT_NONE)
        carried.push_back(levelResult.held);
    // The lifetime score with the game's points so far goes with the save,
    // for a stop before the player's file holds them.
    const int64_t lifetime = m_profile ? m_profile->lifetimeScore() : -1;
    const bool totals = lifetime >= 0;
    // So do the level's statistics.
    const std::vector<uint32_t> statistics = m_profile ? m_profile->statisticWords() : std::vector<uint32_t>();
    const size_t size = SAVE_HEADER_SIZE + 4 * SAVE_MARKER_SIZE + SAVE_PROGRESS_SIZE + m_scheduler.getSaveSize() +
        SAVE_CHECKPOINT_SIZE + SAVE_SCORE_SIZE + SAVE_MARKER_SIZE +
        (full ? 3 * SAVE_MARKER_SIZE + SAVE_CHAIN_SIZE * active + SAVE_PIECE_SIZE * pieces +
                    SAVE_POWERUP_SIZE * powerups
              : 0) +
        SAVE_RESULT_SIZE * (carried.size() + (totals ? 1 : 0) + statisticRecords(statistics.size()));
    image.data = static_cast<uint8_t*>(memAlloc(MEM_TEMPORARY, size));
    if (!image.data) {
        *result = SAVE_OUT_OF_MEMORY;
        return 0;
    }
    image.size = size;

    // Cleared on the main thread, where the client reads the flags.
    m_progress.playFlags &= ~PF_RESTORED;
    gameSaveWriter w(image.data, size);
    w.bytes(kMagic, 4);
    w.u32(SAVE_VERSION);
    w.i32(m_progress.gameMode);
    w.i32(m_levelScript.difficulty.difficulty);
    w.i64(m_score.score);
    w.i32(m_progress.stage);
    w.i32(m_progress.level);
    w.i32(m_progress.attempts);
    w.marker();
    w.progress(m_progress);
    w.marker();
    uint8_t* at = w.at();
    m_scheduler.save(at);
    w.skip(static_cast<size_t>(at - w.at()));
    // Only a server state knows where the game goes on from.
    State* state = stateMachine() ? stateMachine()->getCurrentState(0) : nullptr;
    if (!state || !state->isA(StateServer_Zarvo::s_typeName))
        return 0;
    w.marker();
    w.bytes(s_checkpointName(), SAVE_CHECKPOINT_SIZE);
    w.marker();
    w.score(m_score);
    bool counted = true;
    if (full) {
        w.marker();
        for (int i = 0; i < active; ++i)
            w.chain(m_chains[paths[i]]);
        w.marker();
        int written = 0, expected = 0;
        for (int i = 0; i < active; ++i) {
            int onPath = 0;
            for (const gamePiece* p = m_chains[paths[i]].tail; p && written < pieces;
                 p = p->previous, ++onPath, ++written)
                w.piece(*p);
            counted = counted && onPath == m_progress.pieceCount[paths[i]];
        }
        for (int n : m_progress.pieceCount)
            expected += n;
        counted = counted && written == expected;
        w.marker();
        for (const gamePowerup* u = m_powerupLive; u && powerups-- > 0; u = u->next)
            w.powerup(*u);
        int live = 0;
        for (const gamePowerup* u = m_powerupLive; u && live <= GAME_POWERUP_COUNT; u = u->next)
            ++live;
        counted = counted && live == m_progress.livePowerups;
    }
    w.marker();
    for (const gamePendingResult& r : carried)
        w.result(r);
    if (totals) {
        gamePendingResult t {};
        t.kind = SAVE_TOTALS_KIND;
        t.gameMode = static_cast<int32_t>(static_cast<uint32_t>(lifetime & 0xFFFFFFFF));
        t.difficulty = static_cast<int32_t>(lifetime >> 32);
        w.result(t);
    }
    for (size_t first = 0; first < statistics.size(); first += SAVE_STATISTICS_PER_RECORD) {
        int32_t words[SAVE_STATISTICS_PER_RECORD] = {};
        for (size_t i = 0; i < SAVE_STATISTICS_PER_RECORD && first + i < statistics.size(); ++i)
            words[i] = static_cast<int32_t>(statistics[first + i]);
        w.result(gamePendingResult {SAVE_STATISTICS_KIND, static_cast<int32_t>(first), words[0], words[1], words[2],
            words[3], words[4], words[5]});
    }
    // Records that disagree with their counts are not written: the previous
    // save stays.
    if (!counted || !w.ok())
        return 0;
    image.results = std::move(carried);
    image.lastNumber = levelResult.waiting.empty() ? 0 : levelResult.waiting.back().number;
    return 1;
}

// The adventure's score saved goes to its level set's leaderboard too; on
// the main thread, which owns the profile. Only queued: the player's file
// keeps it when it is next written (a level's result, a level's start, the
// end), not with every save of a level in play.
void gameServer_Zarvo::_queueScoreReport()
{
    Profile* profile = profileFor(clientId(), m_profile);
    const int mode = m_progress.gameMode;
    if (profile && profile->getSettings() && gameModeIsAdventure(mode))
        profile->getSettings()->submitScore(Zarvo1_Profile::s_leaderboard(gameModeLevelSet(mode)), m_score.score);
}

int gameServer_Zarvo::_writeSaveGame()
{
    m_saveWritten = 0;
    gameSaveImage image;
    int result = SAVE_OK;
    if (!_buildSaveImage(image, &result)) {
        m_saveFailed = result != SAVE_OK;
        return result;
    }
    result = writeImage(image);
    m_saveWritten = result == SAVE_OK;
    m_saveFailed = result != SAVE_OK;
    if (m_saveWritten && image.lastNumber)
        _keepSavedResults(image.lastNumber);
    _queueScoreReport();
    return result;
}

// ---- background save ----

namespace {

void answer(bool answered, int result)
{
    if (answered)
        enEngineLink::broadcastClientMessage(EV_SAVE_DONE, 0, result, nullptr, nullptr, 0);
}

}  // namespace

int gameServer_Zarvo::_saveThreadMain(void* data)
{
    const gameSaveImage& image = *static_cast<const gameSaveImage*>(data);
    const int result = writeImage(image);
    answer(image.answered, result);
    return result;
}

namespace {

// → the writer's ticket for the image; when no thread can start, the
// waiting client is answered with the failure.
uint32_t queueImage(std::shared_ptr<gameSaveImage> image)
{
    return WriteQueue::s_push([image] { return gameServer_Zarvo::_saveThreadMain(image.get()); },
        [image] {
            answer(image->answered, SAVE_NO_WRITER_THREAD);
            return static_cast<int>(SAVE_NO_WRITER_THREAD);
        });
}

}  // namespace

int gameServer_Zarvo::_startSaveThread(bool answered)
{
    std::shared_ptr<gameSaveImage> image(new gameSaveImage);
    image->answered = answered;
    int result = SAVE_OK;
    if (!_buildSaveImage(*image, &result)) {
        // Nothing to write: the client waiting for the answer gets it now.
        // A save left as it is was logged once, and fails nothing.
        answer(answered, result);
        return result == SAVE_OK || result == SAVE_UNREADABLE ? 1 : 0;
    }
    // Behind the writes queued before it: an older game never lands on a newer one.
    const uint32_t ticket = queueImage(image);
    if (image->lastNumber)
        levelResult.carriers.push_back(gameResultLife::Carrier {ticket, image->lastNumber});
    if (WriteQueue::s_poll(ticket, &result) && result == SAVE_NO_WRITER_THREAD)
        return 0;
    _queueScoreReport();
    return 1;
}

void gameServer_Zarvo::_queueResultSave()
{
    levelResult.queued = true;
    _startResultSave();
}

void gameServer_Zarvo::_startResultSave()
{
    m_saveWritten = 0;
    m_saveFailed = 0;
    levelResult.ticket = 0;
    levelResult.reportAtOnce = 0;
    _flagCheckpointForSave();
    std::shared_ptr<gameSaveImage> image(new gameSaveImage);
    image->answered = false;
    int result = SAVE_OK;
    if (!_buildSaveImage(*image, &result)) {
        // Nothing written (no player, a visitor, records that disagree):
        // as a save made at once would tell it.
        levelResult.reportAtOnce = result == SAVE_OK && profileFor(clientId(), m_profile) ? 1 : 0;
        return;
    }
    levelResult.ticket = queueImage(image);
    if (image->lastNumber)
        levelResult.carriers.push_back(gameResultLife::Carrier {levelResult.ticket, image->lastNumber});
    WriteQueue::s_holdClockFor(levelResult.ticket);
    _queueScoreReport();
}

int gameServer_Zarvo::_pollResultSave(bool wait)
{
    if (!levelResult.ticket)
        return levelResult.reportAtOnce;
    if (wait)
        s_waitForWriter();
    int result = SAVE_OK;
    if (!WriteQueue::s_poll(levelResult.ticket, &result))
        return -1;
    levelResult.ticket = 0;
    m_saveWritten = result == SAVE_OK;
    m_saveFailed = result != SAVE_OK;
    if (m_saveFailed)
        logWarning("gameServer_Zarvo::_onSaveGame(): Failed to save current game.\f");
    return m_saveFailed ? 0 : 1;
}

void gameServer_Zarvo::_flagCheckpointForSave()
{
    if (s_checkpointName()[0] == 0)
        m_progress.playFlags |= PF_NO_CHECKPOINT;
    else
        m_progress.playFlags &= ~PF_NO_CHECKPOINT;
}

int gameServer_Zarvo::_resultSaveReport(bool wait)
{
    if (!resultSaveQueued())
        return 1;
    const int report = _pollResultSave(wait);
    if (report < 0)
        return -1;
    levelResult.queued = false;
    // The older results it carried are kept before the level's own.
    _pollCarriers(false);
    return report;
}

void gameServer_Zarvo::_moveHeldToWaiting()
{
    gameResultLife& life = levelResult;
    const gamePendingResult r = life.held;
    life.held = gamePendingResult {};
    if (r.kind == RESULT_NONE)
        return;
    life.waiting.push_back(gameResultLife::Waiting {r, ++life.lastNumber});
    if (life.waiting.size() <= gameResultLife::MAX_WAITING)
        return;
    const gamePendingResult oldest = life.waiting.front().result;
    logError("gameServer_Zarvo: the %s of level %d-%d cannot be kept: %d results wait for a save already\f",
        oldest.kind == RESULT_WON ? "win" : "loss", oldest.stage, oldest.level, int(gameResultLife::MAX_WAITING));
    life.waiting.erase(life.waiting.begin());
    // The later results' counts took the dropped one as kept before them: a
    // start that finds them saved would take each for kept already.
    if (m_profile)
        for (gameResultLife::Waiting& w : life.waiting)
            w.result.countBefore -= m_profile->levelResultShare(oldest, w.result);
}

void gameServer_Zarvo::_leaveLevelResult()
{
    // A lost game's loss is the game's end: kept before anything else.
    if (levelResult.lastLoss)
        _finishLastLoss(true);
    if (!levelResult.queued)
        return;
    gameResultLife& life = levelResult;
    life.queued = false;
    const bool queuedSave = life.ticket != 0;
    const uint32_t ticket = life.ticket;
    const int atOnce = life.reportAtOnce;
    life.ticket = 0;
    const bool held = life.held.kind != RESULT_NONE;
    _moveHeldToWaiting();
    if (!held)
        return;
    // Its own save keeps it once written, as any later one would.
    if (queuedSave)
        life.carriers.push_back(gameResultLife::Carrier {ticket, life.lastNumber});
    else if (atOnce)
        _keepWaitingResults(life.lastNumber);
}

int (*&gameServer_Zarvo::s_startThread)(Thread* thread) = WriteQueue::s_startThread;

void gameServer_Zarvo::s_waitForWriter()
{
    WriteQueue::s_drain();
}

// ---- reading ----

int gameServer_Zarvo::_readSaveGame(int gameMode)
{
    s_waitForWriter();
    std::vector<CarriedResult> carried(1);
    bool keptNow = false;
    std::vector<gamePendingResult> pending;
    bool pendingOnly = false;
    {
        std::lock_guard<std::recursive_mutex> lock(g_fileLock);
        char path[SAVE_PATH_SIZE];
        if (!buildPath(profileFor(clientId(), m_profile), gameMode, path) ||
            loadSave(path, carried[0].save, carried[0].file) != READ_OK)
            return 0;
        carried[0].path = path;
        // The game goes on from it: its own saves replace it.
        _releaseKeptSave();
        if (m_profile && m_profile->keepsRecords() && !isEndedGame(carried[0].save, m_profile) &&
            !countAgainstFile(path, carried[0].file, carried[0].save, m_profile, &pending))
            pendingOnly = true;
    }
    const ParsedSave save = carried[0].save;
    if (isEndedGame(save, m_profile))
        return 0;
    if (pendingOnly) {
        // Their counts could not be saved: the game's later saves carry
        // them, with the player's file's counts, until it keeps them.
        if (save.gameOver())
            return 0;
        levelResult.waiting.clear();
        for (const gamePendingResult& r : pending)
            levelResult.waiting.push_back(gameResultLife::Waiting {r, ++levelResult.lastNumber});
        keptNow = raiseToSave(save, m_profile);
        carried.clear();
    } else if (m_profile && !m_profile->keepsRecords()) {
        // The player's file cannot take them: every save of the game goes on
        // carrying them, counted as the save counted them.
        if (save.gameOver())
            return 0;
        levelResult.waiting.clear();
        for (const gamePendingResult& r : save.results)
            levelResult.waiting.push_back(gameResultLife::Waiting {r, ++levelResult.lastNumber});
        carried.clear();
    } else {
        keptNow = raiseToSave(save, m_profile);
        if (!keepCarriedResults(save, m_profile, &keptNow))
            carried.clear();
        // Counted in play, but not known to be in the player's file (this
        // start may have kept them with a write that failed): the game's
        // own saves, which replace this one, carry them on.
        if (!save.gameOver() && !save.results.empty() && !(keptNow && m_profile->lastSaveWritten())) {
            levelResult.keptInPlay = save.results;
            carried.clear();
        }
    }
    dropCarriedResults(carried, keptNow, m_profile);
    if (save.gameOver())
        return 0;

    m_progress = save.progress;
    memset(m_progress.pieceCount, 0, sizeof(m_progress.pieceCount));
    m_progress.liveCollapses = m_progress.livePowerups = m_progress.liveScoreTexts = 0;
    int result = _loadDifficulty(save.difficulty) && _loadLevel(save.progress.stage, save.progress.level);
    if (result) {
        m_progress = save.progress;
        // Collapses and score texts are not saved: their pools start empty.
        m_progress.liveCollapses = m_progress.liveScoreTexts = 0;
        memset(m_progress.pieceCount, 0, sizeof(m_progress.pieceCount));
        m_progress.livePowerups = 0;
        if (m_levelScript.bonusLevel)
            _setActivePathsForWave(0);
        const uint8_t* cursor = save.scheduler.data();
        m_scheduler.clear();
        result = m_scheduler.load(cursor, cursor + save.scheduler.size());
    }
    if (result) {
        memcpy(s_checkpointName(), save.checkpoint, CHECKPOINT_SIZE);
        m_score = save.playerScore;
        if (!save.full) {
            m_progress.playFlags &= ~PF_ONE_SHOT_REQUEST;
        } else {
            m_progress.playFlags |= PF_ONE_SHOT_REQUEST;
            int paths[GAME_PATH_COUNT];
            const int active = activePathCount(m_levelScript, paths);
            result = active == static_cast<int>(save.chains.size());
            for (int c = 0; result && c < active; ++c)
                result = save.chains[c].pathIndex == paths[c];
            for (int c = 0; result && c < active; ++c) {
                gameChain& chain = m_chains[paths[c]];
                chain = save.chains[c];
                chain.head = chain.tail = nullptr;
                // Saved tail first; each new piece goes in at the head.
                for (const gamePiece& saved : save.pieces[c]) {
                    gamePiece* piece = _allocPiece(&chain);
                    if (!piece) {
                        result = 0;
                        break;
                    }
                    copyKeepingLinks(piece, saved);
                }
            }
            // Each new record goes in at the live head: the last saved first.
            for (size_t i = save.powerups.size(); result && i-- > 0;) {
                const gamePowerup& saved = save.powerups[i];
                const float at[3] = {saved.fall.position.x, saved.fall.position.y, 0.0f};
                gamePowerup* record = _restorePowerup(at);
                if (!record) {
                    result = 0;
                    break;
                }
                copyKeepingLinks(record, saved);
            }
        }
    }
    if (result) {
        m_progress.playFlags |= PF_RESTORED;
        playBegun = 1;
        // A game saved on a map not yet reached opens it, as its level's load would.
        if (m_profile && m_levelScript.mapId != -1) {
            m_profile->markMapVisited(m_levelScript.mapId);
            m_profile->save();
        }
    }
    _applyLevelScaling();
    return result ? 1 : 0;
}

// ---- description ----

int gameServer_Zarvo::s_describeSaveGame(const char* path, std::string* out)
{
    s_waitForWriter();
    std::lock_guard<std::recursive_mutex> lock(g_fileLock);
    std::vector<uint8_t> file;
    ParsedSave save;
    if (!path || !out || readWholeFile(path, file) != READ_OK || !parseSave(file, save))
        return 0;
    char line[512];  // room for a whole checkpoint name
    snprintf(line, sizeof(line), "mode %d difficulty %d stage %d level %d attempts %d score %lld counter %d\n",
        save.gameMode, save.difficulty, save.stage, save.level, save.attempts, static_cast<long long>(save.score),
        save.progress.levelCounter);
    *out = line;
    const gameScore& score = save.playerScore;
    const gameShooter& shooter = score.shooter;
    snprintf(line, sizeof(line), "checkpoint %s lives %d coins %d record score %lld bullet %d next %d\n",
        save.checkpoint, score.lives, score.coins, static_cast<long long>(score.score),
        shooter.bullets[static_cast<unsigned>(shooter.currentSlot) % GAME_BULLET_COUNT].type, shooter.nextBall.type);
    *out += line;
    for (size_t c = 0; c < save.chains.size(); ++c) {
        snprintf(line, sizeof(line), "chain %d:", save.chains[c].pathIndex);
        *out += line;
        for (const gamePiece& piece : save.pieces[c]) {
            snprintf(line, sizeof(line), " %d/%d@%.1f", piece.type, piece.state, piece.distance);
            *out += line;
        }
        *out += "\n";
    }
    for (const gamePowerup& powerup : save.powerups) {
        snprintf(line, sizeof(line), "powerup %d at %.1f,%.1f\n", powerup.type, powerup.fall.position.x,
            powerup.fall.position.y);
        *out += line;
    }
    for (const gamePendingResult& r : save.results) {
        snprintf(line, sizeof(line), "result %s mode %d difficulty %d level %d-%d map %d count %d%s%s%s\n",
            r.kind == RESULT_WON ? "won" : "lost", r.gameMode, r.difficulty, r.stage, r.level, r.mapId, r.countBefore,
            (r.flags & RF_DEATH) ? " death" : "", (r.flags & RF_GAME_OVER) ? " game over" : "",
            (r.flags & RF_UNCOUNTED) ? " uncounted" : "");
        *out += line;
    }
    if (save.lifetime >= 0) {
        snprintf(line, sizeof(line), "lifetime %lld\n", static_cast<long long>(save.lifetime));
        *out += line;
    }
    if (!save.statistics.empty()) {
        snprintf(line, sizeof(line), "statistics %u\n", static_cast<unsigned>(save.statistics.size()));
        *out += line;
    }
    return 1;
}
