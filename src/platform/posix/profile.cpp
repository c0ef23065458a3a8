// Profile (INI) text files: a small reader and a whole-section writer.
#include "platform/profile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/test_hooks.h"

namespace {

// Parses INI text into sections held in memory, answers look-ups by section and key, and writes
// files back one whole section at a time. Each section is kept twice: as trimmed key and value
// entries for look-ups, and as raw lines so that a rewrite carries comments and unparsed lines
// over. The one-shot readers open, parse and free a document on every call. Both writing paths
// build the complete text in memory first and hand it to FileWriteReplace in one call, so a
// rejected entry never reaches the target.
const size_t kMaxFileBytes = 16u << 20; // layout and settings files are a few kB

struct Entry {
    std::string key;
    std::string value;
};

struct Section {
    std::string name;
    std::vector<Entry> entries;
    std::string raw; // the section's lines as found, header included, for rewriting others
};

// Folds only A to Z, byte by byte and whatever the locale, so the bytes of non-ASCII UTF-8
// characters must match exactly.
bool SameName(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; i++) {
        unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
        if (x >= 'A' && x <= 'Z') x = (unsigned char)(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = (unsigned char)(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// A carriage return is dropped only at the end, which is what makes CR LF lines read like LF ones.
// All-blank input gives an empty string.
std::string Trim(const char* begin, const char* end) {
    while (begin < end && (*begin == ' ' || *begin == '\t'))
        begin++;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r'))
        end--;
    return std::string(begin, end);
}

// Reads a whole file; false when it cannot be read or is too large.
bool ReadWholeFile(const char* path, std::string* out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    out->clear();
    char chunk[8192];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        out->append(chunk, n);
        // Checked after each chunk, so at most one chunk beyond the limit is held. A file of
        // exactly the limit still passes.
        if (out->size() > kMaxFileBytes) {
            std::fclose(f);
            // Set after fclose, which may change errno itself. ProfileWriteSection relies on this
            // not being ENOENT, or it would replace the large file with a new one.
            errno = EFBIG;
            return false;
        }
    }
    // fread returns 0 both at the end and on an error. Without this test a half-read file would
    // pass as complete and a rewrite would lose the rest.
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Decimal with an optional sign and surrounding blanks. Values beyond 32 bits but within the
// unsigned 32-bit range wrap, so that unsigned fields written as such read back; others clamp.
bool ParseDecimal(const std::string& text, int32_t* out) {
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t')
        p++;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = (*p++ == '-');
    // A digit must follow the sign directly, so "", "-" and "- 5" are refused.
    if (*p < '0' || *p > '9') return false;
    long long value = 0;
    bool huge = false;
    while (*p >= '0' && *p <= '9') {
        // Past 2^40 the result is already settled as a clamp, so further digits only set the flag
        // and the multiplication cannot overflow.
        if (value < (1LL << 40))
            value = value * 10 + (*p - '0');
        else
            huge = true;
        p++;
    }
    while (*p == ' ' || *p == '\t')
        p++;
    // Anything left over, as in "12px", makes the whole value not a number.
    if (*p != '\0') return false;
    if (negative) value = -value;
    // For example 4294967295 wraps to -1, 4294967296 clamps to INT32_MAX, and -4294967295 clamps
    // to INT32_MIN, since only positive values wrap.
    if (huge)
        value = negative ? INT32_MIN : INT32_MAX;
    else if (value > INT32_MAX && value <= (long long)UINT32_MAX)
        value = (int32_t)(uint32_t)value;
    else if (value > INT32_MAX)
        value = INT32_MAX;
    else if (value < INT32_MIN)
        value = INT32_MIN;
    *out = (int32_t)value;
    return true;
}

} // namespace

struct ProfileDoc {
    std::string preamble; // lines before the first section header, kept on rewriting
    std::vector<Section> sections;
};

ProfileDoc* ProfileParse(const char* text, size_t length) {
    ProfileDoc* doc = new ProfileDoc;
    // Points into the sections vector, whose growth can move its elements. It stays valid because
    // it is taken afresh after every push_back.
    Section* current = nullptr;
    const char* p = text;
    const char* end = text + (text ? length : 0);
    // A byte-order mark that an editor put before the first section is not part of it.
    if (end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
    while (p < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', (size_t)(end - p)));
        const char* next = lineEnd ? lineEnd + 1 : end;
        if (!lineEnd) lineEnd = end;
        std::string line = Trim(p, lineEnd);
        std::string raw(p, lineEnd);
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        // Every kept line ends in one LF, even a last line that had none, so a section appended
        // later starts on its own line.
        raw += '\n';
        if (!line.empty() && line[0] == '[') {
            size_t close = line.find(']');
            // A line with "[" but no "]" is no header: it falls through and is kept as an ordinary
            // line of the preamble or current section.
            if (close != std::string::npos) {
                doc->sections.push_back(Section{});
                current = &doc->sections.back();
                current->name = Trim(line.c_str() + 1, line.c_str() + close);
                current->raw = raw;
                p = next;
                continue;
            }
        }
        if (!current) {
            doc->preamble += raw;
        } else {
            current->raw += raw;
            // The first "=" splits the line, so "A = b=c" gives key "A" and value "b=c".
            size_t eq = line.find('=');
            if (eq != std::string::npos && line[0] != ';' && line[0] != '#') {
                std::string key = Trim(line.c_str(), line.c_str() + eq);
                if (!key.empty())
                    current->entries.push_back(
                        Entry{key, Trim(line.c_str() + eq + 1, line.c_str() + line.size())});
            }
        }
        p = next;
    }
    return doc;
}

ProfileDoc* ProfileOpen(const char* path) {
    if (!path) return nullptr;
    std::string text;
    if (!ReadWholeFile(path, &text)) return nullptr;
    return ProfileParse(text.data(), text.size());
}

void ProfileClose(ProfileDoc* doc) {
    delete doc;
}

// The result points into the document and lives only as long as it does.
static const Entry* FindEntry(const ProfileDoc* doc, const char* section, const char* key) {
    if (!doc || !section || !key) return nullptr;
    for (const Section& s : doc->sections) {
        if (!SameName(s.name, section)) continue;
        for (const Entry& e : s.entries)
            if (SameName(e.key, key)) return &e;
        return nullptr; // the first section of a name is the one read
    }
    return nullptr;
}

int ProfileDocInt(const ProfileDoc* doc, const char* section, const char* key, int32_t* out) {
    const Entry* e = FindEntry(doc, section, key);
    int32_t value;
    if (!e || !ParseDecimal(e->value, &value)) return 0;
    if (out) *out = value;
    return 1;
}

const char* ProfileDocString(const ProfileDoc* doc, const char* section, const char* key) {
    const Entry* e = FindEntry(doc, section, key);
    return e ? e->value.c_str() : nullptr;
}

size_t ProfileDocSectionCount(const ProfileDoc* doc) {
    return doc ? doc->sections.size() : 0;
}

const char* ProfileDocSectionName(const ProfileDoc* doc, size_t index) {
    if (!doc || index >= doc->sections.size()) return nullptr;
    return doc->sections[index].name.c_str();
}

int32_t ProfileReadInt(const char* path, const char* section, const char* key, int32_t def) {
    ProfileDoc* doc = ProfileOpen(path);
    int32_t value = def;
    if (doc && !ProfileDocInt(doc, section, key, &value)) value = def;
    ProfileClose(doc);
    return value;
}

size_t ProfileReadString(const char* path, const char* section, const char* key, const char* def,
                         char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    ProfileDoc* doc = ProfileOpen(path);
    const char* value = doc ? ProfileDocString(doc, section, key) : nullptr;
    if (!value) value = def ? def : "";
    size_t n = std::strlen(value);
    if (n > size - 1) {
        // The loop steps back while the first byte cut off is a continuation byte. With size 3,
        // "aé" (3 bytes) starts at n = 2, finds the second byte of "é" there, and copies only "a".
        n = size - 1;
        // Never leave half of a UTF-8 character at the end.
        while (n > 0 && ((unsigned char)value[n] & 0xC0) == 0x80)
            n--;
    }
    std::memcpy(buf, value, n);
    buf[n] = '\0';
    // Closed only after the copy, because value may point into the document.
    ProfileClose(doc);
    return n;
}

static bool AppendSection(std::string* out, const char* section, const char* entries) {
    // A bracket or line break in the name would end the header early and change how the file
    // parses.
    if (!section || !*section || std::strpbrk(section, "[]\r\n")) return false;
    *out += '[';
    *out += section;
    *out += "]\n";
    // An empty string ends the block; null entries give a bare header. On failure the text already
    // appended stays in out, so callers must discard it.
    for (const char* e = entries; e && *e; e += std::strlen(e) + 1) {
        if (std::strpbrk(e, "\r\n")) return false; // one entry is one line
        *out += e;
        *out += '\n';
    }
    return true;
}

int ProfileWriteSection(const char* path, const char* section, const char* entries) {
    if (!path || !section) return -1;
    ProfileDoc* doc = ProfileOpen(path);
    if (!doc) {
        if (errno != ENOENT) return -1; // an unreadable file is not replaced by a new one
        doc = new ProfileDoc;
    }
    std::string text = doc->preamble;
    if (!text.empty() && text.back() != '\n') text += '\n';
    bool written = false;
    bool ok = true;
    // The new section takes the place of the first match, so the order of the file is kept; an
    // absent one goes to the end.
    for (const Section& s : doc->sections) {
        if (SameName(s.name, section)) {
            if (!written) ok = AppendSection(&text, section, entries);
            written = true; // later duplicates of the section are dropped with the old one
        } else {
            text += s.raw;
        }
    }
    if (!written) ok = AppendSection(&text, section, entries);
    ProfileClose(doc);
    if (!ok) {
        errno = EINVAL;
        return -1;
    }
    return FileWriteReplace(path, text.data(), text.size());
}

struct ProfileWriter {
    std::string path;
    std::string text;
    // Stays set once any section is refused, since text may then hold a partial section; a commit
    // then fails without writing.
    bool failed;
};

ProfileWriter* ProfileWriterBegin(const char* path) {
    if (!path || !*path) return nullptr;
    return new ProfileWriter{path, std::string(), false};
}

int ProfileWriterSection(ProfileWriter* writer, const char* section, const char* entries) {
    if (!writer) return -1;
    if (!AppendSection(&writer->text, section, entries)) {
        writer->failed = true;
        errno = EINVAL;
        return -1;
    }
    return 0;
}

// The writer is freed on every path, so it must not be used afterwards. Discarding returns 0 even
// after a refused section.
int ProfileWriterEnd(ProfileWriter* writer, int commit) {
    if (!writer) return -1;
    int result = 0;
    if (commit) {
        if (writer->failed)
            result = -1;
        else
            result =
                FileWriteReplace(writer->path.c_str(), writer->text.data(), writer->text.size());
    }
    delete writer;
    return result;
}
