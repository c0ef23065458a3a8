// The key tables of layout files: every key reads back through the writer with its limits, and
// the fuzz dictionary holds every key and limit the tables list.
#include <gtest/gtest.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "palet/layout_env.h"
#include "palet/layout_file.h"
#include "palet/palet.h"
#include "platform/profile.h"
#include "support/test_support.h"

namespace {

std::vector<LayoutKeyInfo> KeyboardKeys() {
    std::vector<LayoutKeyInfo> keys;
    LayoutKeyInfo info;
    for (int i = 0; LayoutKeyDescribe(i, &info) == 0; i++)
        keys.push_back(info);
    return keys;
}

std::vector<std::string> SectionPrefixes(const std::vector<LayoutKeyInfo>& keys) {
    std::vector<std::string> prefixes;
    for (const LayoutKeyInfo& k : keys)
        if (prefixes.empty() || prefixes.back() != k.section) prefixes.push_back(k.section);
    return prefixes;
}

// The value a field holds after reading a 32-bit value: cut to the field's width, then the key's
// limit. Widened to 64 bits so that one comparison serves signed and unsigned fields.
int64_t Stored(const LayoutKeyInfo& k, int32_t v) {
    int64_t cut = k.bits == 16 ? (k.isSigned ? (int64_t)(int16_t)(uint16_t)v : (uint16_t)v)
                               : (k.isSigned ? (int64_t)v : (int64_t)(uint32_t)v);
    if (k.limit == LAYOUT_CLAMP) return std::clamp<int64_t>(cut, k.low, k.high);
    if (k.limit == LAYOUT_OR_ELSE) return (cut >= k.low && cut <= k.high) ? cut : k.fallback;
    return cut;
}

// What the writer puts in the file for a stored value: "%d" of its 32 bits.
int32_t AsWritten(int64_t stored) {
    return (int32_t)(uint32_t)(uint64_t)stored;
}

class LayoutKeysTest : public ::testing::Test {
  protected:
    void SetUp() override {
        keys = KeyboardKeys();
        ASSERT_FALSE(keys.empty());
        in = dir.file("in.plt");
        out = dir.file("out.plt");
    }

    // Writes keyboard 1 with the given values (text, or null for an absent key) and reads it.
    int Read(const std::vector<const char*>& values, SoundPalet* record) {
        std::string text;
        const char* section = nullptr;
        for (size_t i = 0; i < keys.size(); i++) {
            if (!section || std::strcmp(section, keys[i].section) != 0) {
                section = keys[i].section;
                text += std::string("[") + section + "1]\n";
            }
            if (values[i]) text += std::string(keys[i].key) + " = " + values[i] + "\n";
        }
        WriteFileText(in, text);
        *record = SoundPalet{};
        record->id = 1;
        return LayoutReadKeyboard(record, in.c_str());
    }

    // Writes the record and returns every key's value as the file holds it.
    std::vector<int32_t> Written(const SoundPalet* record) {
        unlink(out.c_str());
        EXPECT_EQ(LayoutWriteKeyboard(record, out.c_str()), 0);
        std::vector<int32_t> values;
        ProfileDoc* doc = ProfileOpen(out.c_str());
        for (const LayoutKeyInfo& k : keys) {
            std::string section = std::string(k.section) + "1";
            int32_t v = 0;
            EXPECT_EQ(ProfileDocInt(doc, section.c_str(), k.key, &v), 1) << section << " " << k.key;
            values.push_back(v);
        }
        ProfileClose(doc);
        return values;
    }

    size_t IndexOf(const char* section, const char* key) const {
        for (size_t i = 0; i < keys.size(); i++)
            if (std::strcmp(keys[i].section, section) == 0 && strcasecmp(keys[i].key, key) == 0)
                return i;
        return keys.size();
    }

    TempDir dir;
    std::vector<LayoutKeyInfo> keys;
    std::string in, out;
};

// Through LayoutReadKeyboard and LayoutWriteKeyboard rather than a whole load: re-arranging after
// a load replaces PLTFORMn's counts, which would hide what the reader stored.
TEST_F(LayoutKeysTest, EveryKeyReadsBackThroughTheWriterWithItsLimits) {
    // A keyboard with a different value in every key, inside its limits.
    std::vector<std::string> seed;
    for (size_t i = 0; i < keys.size(); i++) {
        const LayoutKeyInfo& k = keys[i];
        int64_t v = k.limit == LAYOUT_AS_READ ? 1000 + (int64_t)i
                                              : k.low + (7 + (int64_t)i) % (k.high - k.low + 1);
        seed.push_back(std::to_string(v));
    }
    std::vector<const char*> values;
    for (const std::string& s : seed)
        values.push_back(s.c_str());
    SoundPalet record;
    ASSERT_EQ(Read(values, &record), 0);
    const std::vector<int32_t> base = Written(&record);

    for (size_t i = 0; i < keys.size(); i++) {
        const LayoutKeyInfo& k = keys[i];
        // Values the profile reader gives back unchanged: its own rule for numbers beyond 32
        // bits is the profile's, not this table's.
        std::vector<int64_t> probes = {-1,    0,     1,      32767,  32768,     -32768,   -32769,
                                       65535, 65536, 131071, -65536, INT32_MAX, INT32_MIN};
        if (k.limit != LAYOUT_AS_READ) {
            probes.insert(probes.end(), {(int64_t)k.low - 1, k.low, k.high, (int64_t)k.high + 1});
        }
        for (int64_t probe : probes) {
            if (probe < INT32_MIN || probe > INT32_MAX) continue; // a limit at the end of 32 bits
            std::string text = std::to_string(probe);
            std::string what = std::string(k.section) + "1 " + k.key + " = " + text;
            std::vector<const char*> edited = values;
            edited[i] = text.c_str();
            int32_t mask = k.bits == 16 ? 0xFFFF : -1;
            bool missing = k.allOnesMissing && ((int32_t)probe & mask) == mask;
            SoundPalet got;
            ASSERT_EQ(Read(edited, &got), missing ? -1 : 0) << what;
            if (missing) continue;
            std::vector<int32_t> written = Written(&got);
            for (size_t j = 0; j < keys.size(); j++) {
                int64_t want = j == i ? Stored(k, (int32_t)probe) : base[j];
                // A capped key follows its cap down, whichever of the two was edited.
                if (keys[j].notAbove) {
                    size_t cap = IndexOf(keys[j].section, keys[j].notAbove);
                    ASSERT_LT(cap, keys.size()) << keys[j].key;
                    int64_t high = cap == i ? Stored(keys[cap], (int32_t)probe) : base[cap];
                    want = std::min(want, high);
                }
                EXPECT_EQ(written[j], AsWritten(want)) << what << ", then " << keys[j].key;
            }
        }
        for (const char* broken : {"12a", "", "x1"}) {
            std::vector<const char*> edited = values;
            edited[i] = broken;
            SoundPalet got;
            EXPECT_EQ(Read(edited, &got), -1) << k.section << "1 " << k.key << " = " << broken;
        }
        std::vector<const char*> absent = values;
        absent[i] = nullptr;
        SoundPalet got;
        EXPECT_EQ(Read(absent, &got), -1) << k.section << "1 without " << k.key;
    }
}

// The entries of a libFuzzer dictionary: the quoted text of each line, escapes resolved.
std::set<std::string> DictionaryEntries(const std::string& path) {
    std::set<std::string> entries;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        size_t open = line.find('"');
        size_t close = line.rfind('"');
        if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open) continue;
        std::string entry;
        for (size_t i = open + 1; i < close; i++) {
            if (line[i] != '\\' || i + 1 >= close) {
                entry += line[i];
            } else if (line[i + 1] == 'x' && i + 3 < close) {
                entry += (char)std::strtol(line.substr(i + 2, 2).c_str(), nullptr, 16);
                i += 3;
            } else {
                entry += line[++i];
            }
        }
        entries.insert(entry);
    }
    return entries;
}

// The fuzzer builds its lines from the dictionary: a key it lacks is seldom written whole, so the
// reader's paths behind that key go untried, and a limit it lacks leaves the values on either
// side of a clamp to chance.
TEST(LayoutKeysDictionary, HoldsEveryKeyAndLimitOfTheTables) {
    std::string source = __FILE__;
    std::string path = source.substr(0, source.rfind('/')) + "/../../fuzz/layout.dict";
    std::set<std::string> entries = DictionaryEntries(path);
    ASSERT_FALSE(entries.empty()) << "cannot read " << path;

    std::set<std::string> wanted = {"[ENV]"};
    for (int i = 0; EnvKeyName(i); i++)
        wanted.insert(std::string(EnvKeyName(i)) + " = ");
    std::vector<LayoutKeyInfo> keys = KeyboardKeys();
    for (const std::string& prefix : SectionPrefixes(keys))
        wanted.insert("[" + prefix + "1]");
    for (const LayoutKeyInfo& k : keys) {
        wanted.insert(std::string(k.key) + " = ");
        if (k.limit != LAYOUT_AS_READ) {
            for (int64_t v :
                 {(int64_t)k.low - 1, (int64_t)k.low, (int64_t)k.high, (int64_t)k.high + 1})
                wanted.insert(std::to_string(v));
        }
        if (k.allOnesMissing) wanted.insert(std::to_string(k.bits == 16 ? 65535 : -1));
    }
    for (const std::string& w : wanted)
        EXPECT_TRUE(entries.count(w)) << "tests/fuzz/layout.dict lacks \"" << w << "\"";
}

} // namespace
