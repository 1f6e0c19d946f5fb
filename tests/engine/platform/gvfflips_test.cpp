// One flipped bit in a player's file costs what it falls in: the value whose
// name index, type byte, record byte or data it hits, or the group whose
// header or record byte it hits; the document's own header is mended. Every
// bit of the body of a document laid out as a player's file is flipped in
// turn and read partly, as the player's file is.
// ZARVO_FLIPS_FILE=FILE runs it over a binary file of the game's instead and
// prints what each kind of byte cost.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/platform/log.h"
#include "tests/engine/platform/gvfixture.h"
#include "tests/engine/platform/logcapture.h"

namespace {

enum FlipKind {
    FLIP_ROOT,
    FLIP_GROUP_HEADER,
    FLIP_NAME_INDEX,
    FLIP_TYPE_BYTE,
    FLIP_MARKER,
    FLIP_VALUE_DATA,
    FLIP_KINDS
};
const char* const kFlipKindNames[FLIP_KINDS] = {
    "the root's header", "group headers", "name indexes", "type bytes", "record markers", "value data"};

using FlipValues = std::map<std::string, std::string>;  // a value's path → its dump

// Each byte of the body: its kind, and the values it may cost.
struct FlipLayout {
    size_t body = 0;
    std::vector<FlipKind> kinds;
    std::vector<int> owners;  // index into covers
    std::vector<std::set<std::string>> covers;
};

class FlipLayoutReader {
public:
    FlipLayoutReader(const std::string& bytes, FlipLayout* layout) : m_b(bytes), m_out(layout)
    {
        layout->kinds.assign(bytes.size(), FLIP_VALUE_DATA);
        layout->owners.assign(bytes.size(), -1);
    }

    bool read()
    {
        m_width = byte(7);
        const uint32_t count = u32(8);
        m_at = 12;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t n = u32(m_at);
            m_names.push_back(m_b.substr(m_at + 4, n));
            m_at += 4 + n;
        }
        m_out->body = m_at;
        const int root = owner();
        mark(m_at, 8, FLIP_ROOT, root);  // mended: it may cost nothing
        m_at += 8;
        return body("", {}) && m_at == m_b.size();
    }

private:
    uint8_t byte(size_t at) const { return at < m_b.size() ? static_cast<uint8_t>(m_b[at]) : 0; }
    uint32_t u32(size_t at) const
    {
        return byte(at) | (byte(at + 1) << 8) | (byte(at + 2) << 16) | (static_cast<uint32_t>(byte(at + 3)) << 24);
    }
    int owner()
    {
        m_out->covers.emplace_back();
        return static_cast<int>(m_out->covers.size()) - 1;
    }
    void mark(size_t at, size_t n, FlipKind kind, int who)
    {
        for (size_t i = at; i < at + n && i < m_b.size(); ++i) {
            m_out->kinds[i] = kind;
            m_out->owners[i] = who;
        }
    }
    std::string nameAt(size_t at) const
    {
        const int32_t index = static_cast<int32_t>(u32(at));
        return index >= 0 && index < static_cast<int32_t>(m_names.size()) ? m_names[index] : "";
    }
    size_t valueSize(size_t at) const
    {
        const uint8_t type = byte(at);
        if (type == 9 || type == 11)
            return 1 + 4 + u32(at + 1);
        const uint32_t count = m_width == 1 ? byte(at + 1)
            : m_width == 2                  ? (byte(at + 1) | (byte(at + 2) << 8))
                                            : u32(at + 1);
        const size_t head = 1 + m_width;
        static const size_t sizes[] = {1, 4, 4, 4, 8};
        if (count >= 2)
            return head + (type <= 4 ? sizes[type] * count : 0);
        if (type <= 4)
            return head + sizes[type];
        return type == 10 ? head : head + 4 + u32(at + head);
    }
    // A group body after its header; groups is the owners of every group around it.
    bool body(const std::string& path, std::vector<int> groups)
    {
        std::map<std::string, int> seen;
        while (m_at < m_b.size()) {
            const uint8_t record = byte(m_at);
            if (record == 0x12) {
                mark(m_at++, 1, FLIP_MARKER, groups.empty() ? -1 : groups.back());
                return !groups.empty();
            }
            if (record == 0x11) {
                const int group = owner();
                mark(m_at, 9, FLIP_GROUP_HEADER, group);
                mark(m_at, 1, FLIP_MARKER, group);
                std::string part = nameAt(m_at + 1) + ":" + nameAt(m_at + 5);
                part += "#" + std::to_string(seen[part]++);
                m_at += 9;
                std::vector<int> inside = groups;
                inside.push_back(group);
                if (!body(path + "/" + part, inside))
                    return false;
                continue;
            }
            if (record != 0x13)
                return false;
            const int value = owner();
            const std::string name = path + "/" + nameAt(m_at + 1);
            for (const int group : groups)
                m_out->covers[group].insert(name);
            m_out->covers[value].insert(name);
            const size_t n = valueSize(m_at + 5);
            mark(m_at, 1, FLIP_MARKER, value);
            mark(m_at + 1, 4, FLIP_NAME_INDEX, value);
            mark(m_at + 5, 1, FLIP_TYPE_BYTE, value);
            mark(m_at + 6, n - 1, FLIP_VALUE_DATA, value);
            m_at += 5 + n;
        }
        return groups.empty();
    }

    const std::string& m_b;
    FlipLayout* m_out;
    std::vector<std::string> m_names;
    uint8_t m_width = 1;
    size_t m_at = 0;
};

void collectFlipValues(const gvGroup* group, const std::string& path, FlipValues* out)
{
    for (const gvValue* v = group->values.head; v; v = v->next)
        (*out)[path + "/" + gvFile::nameOf(v->name)] = gvDumpValue(v);
    std::map<std::string, int> seen;
    for (const gvGroupLink* link = group->children.head; link; link = link->next) {
        const gvGroup* child = link->group;
        if (child->name == gvGroup::COMMENT_BLOCK)
            continue;
        std::string part = std::string(child->name >= 0 ? gvFile::nameOf(child->name) : "") + ":" +
            (child->type >= 0 ? gvFile::nameOf(child->type) : "");
        part += "#" + std::to_string(seen[part]++);
        collectFlipValues(child, path + "/" + part, out);
    }
}

// Whether a strict read, as the gvf tool's check makes, finds the damage:
// the load fails (*fails set), or it logs an error or a warning.
bool strictReadRefuses(const std::string& bytes, bool* fails)
{
    gvFile document(nullptr);
    LogCapture log;
    const int result = document.loadBuffer(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 1);
    *fails = result != gvFile::RESULT_LOADED;
    for (const int level : log.levels)
        if (level == LOG_ERROR || level == LOG_WARNING)
            return true;
    return *fails;
}

FlipValues readFlippedPartly(const std::string& bytes)
{
    gvFile document(nullptr);
    document.setReadPartly(1);
    LogCapture log;
    document.loadBuffer(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 1);
    MutexLock lock(document.mutex());
    FlipValues values;
    collectFlipValues(document.root()->group, "", &values);
    return values;
}

// Laid out as the game writes a player: values, groups of values, and records
// holding records.
const char* const kFlipPlayer = R"(Zarvo1_Profile
{
   Enabled = true
   EffectsVolume = 1.0
   RankScore = 1234567i64
   LevelSet = 2
   GameCenter
   {
      IsEnabled = false
      AchState = 3
   }
   Achievements
   {
      A1 = true
      A2 = true
      A3 = false
      A4 = true
   }
   MapStats_51
   {
      U = true
      P = 7
      W = 5
      L = 2
   }
   MapStats_52
   {
      U = true
      P = 3
      W = 1
      L = 2
   }
   Zarvo1_Adventure_Zarvo2
   {
      HighScores
      {
         Score = [ 900i64, 800i64, 700i64 ]
         Stage = [ 4, 3, 2 ]
      }
      ProgressStage_Easy = 4
      MaxUnlockedStage_Easy = 4
      Resume = false
      Z1_Adventure_Difficulty Records
      {
         Stage_1
         {
            Wins = [ 1, 1, 1, 1 ]
            Losses = [ 0, 2, 0, 1 ]
         }
         Stage_2
         {
            Wins = [ 1, 1, 0, 1 ]
            Losses = [ 3, 0, 0, 0 ]
         }
      }
   }
}
)";

class GvfFlipsTest : public GvfTest { };

TEST_F(GvfFlipsTest, OneFlippedBitCostsOnlyWhatItFallsIn)
{
    std::string bytes;
    const char* file = getenv("ZARVO_FLIPS_FILE");
    if (file) {
        bytes = readFile(file);
    } else {
        gvFile document(nullptr);
        ASSERT_EQ(gvFile::RESULT_LOADED,
            document.loadBuffer(reinterpret_cast<const unsigned char*>(kFlipPlayer), strlen(kFlipPlayer), 1));
        unsigned char* data = nullptr;
        size_t size = 0;
        ASSERT_EQ(gvFile::RESULT_WRITTEN, document.saveToMemory(1, &data, &size));
        bytes.assign(reinterpret_cast<const char*>(data), size);
        memFree(MEM_MAIN, data);
    }
    FlipLayout layout;
    ASSERT_TRUE(FlipLayoutReader(bytes, &layout).read()) << "not laid out as the game writes";
    const FlipValues whole = readFlippedPartly(bytes);
    ASSERT_FALSE(whole.empty());

    unsigned flips[FLIP_KINDS] = {}, over[FLIP_KINDS] = {}, changed[FLIP_KINDS] = {}, refused[FLIP_KINDS] = {};
    for (size_t at = layout.body; at < bytes.size(); ++at) {
        const FlipKind kind = layout.kinds[at];
        const std::set<std::string>& mayCost = layout.covers[layout.owners[at]];
        for (int bit = 0; bit < 8; ++bit) {
            std::string damaged = bytes;
            damaged[at] = static_cast<char>(damaged[at] ^ (1 << bit));
            const FlipValues read = readFlippedPartly(damaged);
            std::vector<std::string> lost;
            bool differs = read.size() != whole.size();
            for (const auto& value : whole) {
                const auto found = read.find(value.first);
                const bool gone = found == read.end() || found->second != value.second;
                differs = differs || gone;
                if (gone && !mayCost.count(value.first))
                    lost.push_back(value.first);
            }
            bool fails = false;
            const bool seen = strictReadRefuses(damaged, &fails);
            ++flips[kind];
            changed[kind] += differs ? 1 : 0;
            refused[kind] += seen ? 1 : 0;
            if (lost.empty())
                continue;
            ++over[kind];
            // What still reads as a whole document (a count that now spans
            // whole records, an index naming another value of its group)
            // cannot be told from a file written so.
            if (!file && fails)
                ADD_FAILURE() << kFlipKindNames[kind] << ", byte " << at << " bit " << bit << " also costs "
                              << lost.size() << " values, the first " << lost.front();
        }
    }
    unsigned total[4] = {};
    for (int kind = 0; kind <= FLIP_KINDS; ++kind) {
        const bool all = kind == FLIP_KINDS;
        const unsigned row[4] = {all ? total[0] : flips[kind], all ? total[1] : over[kind],
            all ? total[2] : changed[kind], all ? total[3] : refused[kind]};
        printf("%-18s %6u flips, %6u cost more than their item, %6u change what reads, %6u refused by a strict "
               "read\n",
            all ? "all" : kFlipKindNames[kind], row[0], row[1], row[2], row[3]);
        for (int i = 0; i < 4 && !all; ++i)
            total[i] += row[i];
    }
}

}  // namespace
