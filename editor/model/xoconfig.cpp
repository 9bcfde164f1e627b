/*
 * Keeps up to 256 configuration trees of typed values in memory and reads and writes them as text
 * files. A handle is the address of a slot in g_roots; TreeAccess checks it and locks that tree
 * for the function using it. Reading goes through lookup, which walks a section path, while
 * InifSet makes missing sections on its way. Loading runs a Parser that merges entries into the
 * tree already there; saving builds the whole text in memory and lets replaceFile put it in place.
 * A handle comes from InifAlloc and ends with InifFree.
 */
#include "xoconfig.h"

#include "asciicase.h"
#include "xolog.h"
#include "xopaths.h"
#include "xoregularfile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <algorithm>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

void* MAINcfg = nullptr;
// When set, it is called after each successful write with the total number of bytes written so
// far.
void (*InifSaveChunkHook)(size_t written) = nullptr;

namespace {

constexpr int kSlots = 256;
// InifSet accepts paths of up to 15 sections, lookup of up to 31. The latter equals kMaxFileDepth,
// so lookup's level limit covers the deepest section a file can bring in.
constexpr int kMaxSetComponents = 15;
constexpr int kMaxComponents = 31;
constexpr size_t kMaxSectionPath = 511;
constexpr int kMaxFileDepth = 31;
// Largest configuration file read: far beyond what the settings, layouts, presets and tool data
// of a real store take (a few hundred KB), and memory that a broken file cannot exhaust.
constexpr size_t kMaxFileBytes = size_t(64) << 20;

// A slot in use with a null root is an empty tree, so g_busy and not the pointer tells whether the
// slot is taken.
tagprefkey* g_roots[kSlots];
bool g_busy[kSlots];
std::mutex g_slotMutex;
// One lock per tree, taken before g_slotMutex; recursive because InifLoad runs InifLoadText.
std::recursive_mutex g_treeMutex[kSlots];

// A handle's tree, locked for as long as the object lives; root is null for a handle not in use.
struct TreeAccess {
    tagprefkey** root = nullptr;
    std::unique_lock<std::recursive_mutex> lock;
    explicit TreeAccess(void* handle)
    {
        auto* h = static_cast<tagprefkey**>(handle);
        // A pointer outside the slot table takes no lock and leaves root null. Inside it, the
        // distance from g_roots is the index of the tree's mutex.
        if (h < g_roots || h >= g_roots + kSlots) return;
        lock = std::unique_lock<std::recursive_mutex>(g_treeMutex[h - g_roots]);
        // The busy flag is read after the tree's lock is held, so a thread that waited while
        // InifFree ran sees that the slot was given up.
        std::lock_guard<std::mutex> held(g_slotMutex);
        if (g_busy[h - g_roots]) root = h;
    }
};

// Writes all of text to fd; the hook may stop the process between chunks (tests).
bool writeAll(int fd, const std::string& text)
{
    constexpr size_t kChunk = 1 << 16;
    size_t done = 0;
    while (done < text.size()) {
        const size_t n = std::min(kChunk, text.size() - done);
        // write may take fewer bytes than asked, so the loop goes on from done. With complete
        // writes, a text of 150000 bytes calls the hook with 65536, 131072 and 150000.
        const ssize_t w = ::write(fd, text.data() + done, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += size_t(w);
        if (InifSaveChunkHook) InifSaveChunkHook(done);
    }
    return true;
}

// Removes what saves killed between their temporary file and its rename left beside fileName:
// "<name>.XXXXXX" files of this user, untouched for a minute (a live save takes milliseconds).
void removeStaleTemporaries(const char* fileName)
{
    const std::string path = fileName;
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string leaf = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".";
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    const time_t now = time(nullptr);
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        // For "ui.cfg" the prefix is "ui.cfg." and a candidate has 13 characters: these 7 and the
        // 6 that mkstemp filled in.
        if (name.size() != leaf.size() + 6 || name.compare(0, leaf.size(), leaf) != 0) continue;
        bool made = true;
        for (size_t i = leaf.size(); i < name.size(); ++i) made = made && isalnum(static_cast<unsigned char>(name[i]));
        struct stat st;
        const std::string full = (slash == std::string::npos ? std::string() : dir) + name;
        // lstat looks at the entry itself, so a symbolic link does not pass for a regular file. A
        // file modified exactly 60 seconds ago still stays.
        if (made && ::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            st.st_mtime + 60 < now)
            ::unlink(full.c_str());
    }
    closedir(d);
}

// Whether fileName is a regular file holding exactly text.
bool holdsText(const char* fileName, const std::string& text)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the S_ISREG test then
    // turns it down.
    const int fd = ::open(fileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == off_t(text.size());
    if (same) {
        std::string old(text.size(), '\0');
        size_t got = 0;
        while (got < old.size()) {
            const ssize_t r = ::read(fd, old.data() + got, old.size() - got);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            got += size_t(r);
        }
        // One more read must report the end of the file: this catches a file that grew after fstat
        // gave its size.
        char extra;
        same = got == old.size() && old == text && ::read(fd, &extra, 1) == 0;
    }
    ::close(fd);
    return same;
}

// Replaces fileName by text: a temporary file beside it, flushed, then renamed over it, so a
// crash at any point leaves either the old file or the new one whole. A file that already holds
// text is left as it is: its flush can wait long on a busy disk.
bool replaceFile(const char* fileName, const std::string& text)
{
    removeStaleTemporaries(fileName);
    if (holdsText(fileName, text)) return true;
    // Being in the same directory puts the temporary file on the same file system, which rename
    // needs.
    std::string tmp = std::string(fileName) + ".XXXXXX";
    const int fd = mkstemp(tmp.data());
    if (fd < 0) return false;
    struct stat st;
    // mkstemp gives access to the owner alone, so the permission bits of the old file are carried
    // over; a new file gets 0644.
    const mode_t mode = ::stat(fileName, &st) == 0 ? (st.st_mode & 0777) : 0644;
    bool ok = fchmod(fd, mode) == 0 && writeAll(fd, text) && fsync(fd) == 0;
    // The close runs even after a failure, and its own error also prevents the rename.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmp.c_str(), fileName) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

bool sameName(const char* a, const char* b) { return vmAsciiCaseCompare(a, b) == 0; }

// The added zero makes the result non-null even for n = 0, so null means that memory ran out. The
// copy is released with free.
char* dupText(const char* s, size_t n)
{
    char* d = static_cast<char*>(malloc(n + 1));
    if (!d) return nullptr;
    if (n) memcpy(d, s, n);
    d[n] = 0;
    return d;
}

int canonicalType(int type)
{
    switch (type) {
        case INIF_INT_ALIAS:
            return INIF_INT;
        case INIF_BYTE_ALIAS:
            return INIF_BYTE;
        case INIF_TEXT_ALIAS:
            return INIF_TEXT;
        default:
            return type;
    }
}

// Expects a type that has passed canonicalType. INIF_SECTION is refused, so InifSet cannot turn a
// key into a section.
bool knownKeyType(int t)
{
    return t == INIF_BYTE || t == INIF_INT || t == INIF_FLOAT || t == INIF_TEXT || t == INIF_BLOCK ||
           t == INIF_BLOCK2 || t == INIF_DOUBLE;
}

// Frees n and the siblings after it, with all that hangs below them. To free one node alone, take
// it out of its list first, as InifDelete does. The recursion goes through children, so its depth
// follows the nesting of sections and not the number of keys.
void freeTree(tagprefkey* n)
{
    while (n) {
        tagprefkey* next = n->next;
        freeTree(n->child);
        free(n->name);
        free(n->data);
        free(n->comment);
        delete n;
        n = next;
    }
}

// Name, type, comment, links and children stay; the caller sets the new type and value.
void clearValue(tagprefkey* n)
{
    free(n->data);
    n->data = nullptr;
    n->value = 0;
    n->dvalue = 0;
    n->fvalue = 0;
}

// The node knows its parent but is in no list yet: the caller has to push it. It starts as a
// section, so a caller that wants a key must change the type.
tagprefkey* newNode(const char* name, tagprefkey* parent)
{
    auto* n = new (std::nothrow) tagprefkey{};
    if (!n) return nullptr;
    n->name = dupText(name, strlen(name));
    if (!n->name) {
        delete n;
        return nullptr;
    }
    n->parent = parent;
    n->type = INIF_SECTION;
    return n;
}

// The list to search or change: the children of section, or the top level when section is null.
tagprefkey** levelHead(tagprefkey** root, tagprefkey* section) { return section ? &section->child : root; }

// InifSet adds at the front, so its new entries are written before older ones of the level. The
// parser uses pushBack and keeps the order of the file.
void pushFront(tagprefkey** head, tagprefkey* n)
{
    n->prev = nullptr;
    n->next = *head;
    if (*head) (*head)->prev = n;
    *head = n;
}

void pushBack(tagprefkey** head, tagprefkey* n)
{
    n->next = nullptr;
    if (!*head) {
        n->prev = nullptr;
        *head = n;
        return;
    }
    tagprefkey* last = *head;
    while (last->next) last = last->next;
    last->next = n;
    n->prev = last;
}

// head must belong to the list that holds n: if n is the first node, the head itself moves on to
// the next one.
void unlinkNode(tagprefkey** head, tagprefkey* n)
{
    if (n->prev)
        n->prev->next = n->next;
    else
        *head = n->next;
    if (n->next) n->next->prev = n->prev;
    n->next = n->prev = nullptr;
}

// kind: 1 sections, 0 keys, -1 either.
tagprefkey* findIn(tagprefkey* first, const char* name, int kind)
{
    // A key and a section on one level can have the same name, and kind keeps them apart. With -1
    // the first match in list order wins.
    for (tagprefkey* n = first; n; n = n->next) {
        if (kind == 1 && n->type != INIF_SECTION) continue;
        if (kind == 0 && n->type == INIF_SECTION) continue;
        if (sameName(n->name, name)) return n;
    }
    return nullptr;
}

// Splits a section path; false when it breaks the limits.
bool splitSection(const char* section, int maxComponents, std::vector<std::string>& out)
{
    // A null section stands for "GlobalSettings", while a path without components, such as "/",
    // names the top level.
    if (!section) section = "GlobalSettings";
    if (strlen(section) > kMaxSectionPath) return false;
    std::string cur;
    for (const char* p = section;; ++p) {
        if (*p == '/' || *p == '\\' || !*p) {
            // Empty components vanish, so "A//B/" gives A and B just as "A/B" does.
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
            if (!*p) break;
        } else {
            cur += *p;
        }
    }
    return int(out.size()) <= maxComponents;
}

// The node a section/key pair names, or null.
tagprefkey* lookup(tagprefkey** root, const char* section, const char* key)
{
    std::vector<std::string> comps;
    if (!splitSection(section, kMaxComponents, comps)) return nullptr;
    // On the top level, key may also name a section: InifDelete with section "/" and key "Foo"
    // removes the first node of that name, whichever sort it is.
    if (comps.empty()) return key ? findIn(*root, key, -1) : nullptr;
    tagprefkey* sec = nullptr;
    tagprefkey* level = *root;
    for (const std::string& c : comps) {
        sec = findIn(level, c.c_str(), 1);
        if (!sec) return nullptr;
        level = sec->child;
    }
    // A null key asks for the section itself; otherwise a subsection with that name does not count
    // as the key.
    return key ? findIn(sec->child, key, 0) : sec;
}

// The bytes InifGet copies for a value. A text keeps its length without the closing zero, so "abc"
// has value 3 and size 4. A section has size 0.
int sizeOf(const tagprefkey* n)
{
    switch (n->type) {
        case INIF_BYTE:
            return 1;
        case INIF_INT:
        case INIF_FLOAT:
            return 4;
        case INIF_DOUBLE:
            return 8;
        case INIF_TEXT:
            return n->value + 1;
        case INIF_BLOCK:
        case INIF_BLOCK2:
            return n->value;
        default:
            return 0;
    }
}

// ---- writing ----

void putIndent(std::string& o, int depth) { o.append(size_t(depth) * 2, ' '); }

// Writes n and the siblings after it; a section calls this again for its children, one level
// deeper. The type letters are those Parser::run switches on, so both must change together. An
// INIF_INT of 5 named Width at depth 1 becomes "iWidth=5" behind two spaces.
void writeLevel(std::string& o, const tagprefkey* n, int depth)
{
    for (; n; n = n->next) {
        // This looks one level down: a section that holds nothing but an empty section still gets
        // its braces.
        if (n->type == INIF_SECTION && !n->child) continue; // an empty section is not written
        if (n->comment && n->commentAbove) {
            putIndent(o, depth);
            o += "// ";
            o += n->comment;
            o += '\n';
        }
        putIndent(o, depth);
        char num[64];
        switch (n->type) {
            case INIF_SECTION:
                o += 's';
                o += n->name;
                o += "={\n";
                writeLevel(o, n->child, depth + 1);
                putIndent(o, depth);
                o += "}\n";
                break;
            case INIF_BYTE:
                snprintf(num, sizeof num, "%u", unsigned(n->value) & 0xFF);
                o += 'c';
                o += n->name;
                o += '=';
                o += num;
                o += '\n';
                break;
            case INIF_INT:
                snprintf(num, sizeof num, "%d", n->value);
                o += 'i';
                o += n->name;
                o += '=';
                o += num;
                o += '\n';
                break;
            case INIF_FLOAT:
            case INIF_DOUBLE: {
                const double v = n->type == INIF_FLOAT ? double(n->fvalue) : n->dvalue;
                // %f spells out each digit before the point, over 300 for the largest doubles, so
                // the length is measured first; the 64 characters of num would not hold it.
                std::vector<char> buf(size_t(snprintf(nullptr, 0, "%f", v)) + 1);
                snprintf(buf.data(), buf.size(), "%f", v);
                o += n->type == INIF_FLOAT ? 'f' : 'd';
                o += n->name;
                o += '=';
                o += buf.data();
                o += '\n';
                break;
            }
            case INIF_TEXT:
                o += 't';
                o += n->name;
                o += "=\"";
                for (int i = 0; i < n->value; ++i) {
                    // A backslash itself is written unchanged. A text that ends in one therefore
                    // ends in \" on its line, which textEntry has to tell from an escaped quote.
                    if (n->data[i] == '"') o += '\\';
                    o += n->data[i];
                }
                o += "\"\n";
                break;
            case INIF_BLOCK:
            case INIF_BLOCK2: {
                o += n->type == INIF_BLOCK ? 'b' : 'x';
                o += n->name;
                o += "=(\n";
                putIndent(o, depth + 1);
                const auto* b = reinterpret_cast<const unsigned char*>(n->data);
                for (int i = 0; i < n->value; ++i) {
                    snprintf(num, sizeof num, "%u", unsigned(b[i]));
                    o += num;
                    if (i + 1 < n->value) {
                        o += ',';
                        // Breaks the line after 16 values unless the block ends there: 20 bytes
                        // give a line of 16 and a line of 4.
                        if ((i + 1) % 16 == 0) {
                            o += '\n';
                            putIndent(o, depth + 1);
                        }
                    }
                }
                // This line break is needed for reading back: blockEntry drops a block whose last
                // number touches the bracket.
                o += '\n';
                putIndent(o, depth);
                o += ")\n";
                break;
            }
            default:
                break;
        }
    }
}

// ---- reading ----

class Parser {
public:
    // The text ends at its first zero byte, if one comes before len. A zero must also stand behind
    // the text in memory, because strtol in blockEntry stops by characters and does not know end_.
    Parser(tagprefkey** root, const char* text, size_t len) : root_(root), p_(text), end_(text + strnlen(text, len)) {}

    void run()
    {
        while (!failed_) {
            skipBlanks();
            if (p_ >= end_) break;
            // skipBlanks stopped on a character that starts an entry, so lexem consumes at least
            // one and the loop moves on whatever the input. An empty lexem comes from a line that
            // begins with "=".
            std::string lex = lexem();
            if (lex.empty()) continue;
            const char kind = lex[0];
            const std::string name = lex.substr(1);
            switch (kind) {
                case 's':
                    openSection(name);
                    break;
                case 'c':
                case 'i':
                    intEntry(kind, name);
                    break;
                case 'f':
                case 'd':
                    realEntry(kind, name);
                    break;
                case 't':
                    textEntry(name);
                    break;
                case 'b':
                case 'x':
                    blockEntry(kind, name);
                    break;
                case '}':
                    closeSection();
                    break;
                default:
                    break; // unknown entries are skipped
            }
        }
    }

private:
    static bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    // Line breaks count as blanks, so the value of a section, number or block may stand on a later
    // line than its name.
    void skipBlanks()
    {
        while (p_ < end_) {
            if (blank(*p_)) {
                ++p_;
            } else if (*p_ == '/' && p_ + 1 < end_ && p_[1] == '/') {
                while (p_ < end_ && *p_ != '\n') ++p_;
            } else {
                break;
            }
        }
    }

    // Up to "=", CR, LF or the end; the ending character is consumed.
    std::string lexem()
    {
        const char* s = p_;
        while (p_ < end_ && *p_ != '=' && *p_ != '\r' && *p_ != '\n') ++p_;
        std::string out(s, size_t(p_ - s));
        if (p_ < end_) ++p_;
        return out;
    }

    bool valueLexem(std::string& v)
    {
        skipBlanks();
        if (p_ >= end_) return false;
        v = lexem();
        return true;
    }

    void openSection(const std::string& name)
    {
        std::string v;
        // Without the "{" no section is opened, and the entries that follow go to the section open
        // now.
        if (!valueLexem(v) || v.empty() || v[0] != '{') return;
        // skipDepth_ counts the dropped sections still open. With 31 stored sections open, two
        // more nested ones raise it to 2, and their two "}" bring it back to 0 before a stored
        // section is closed again.
        if (skipDepth_ > 0 || depth_ >= kMaxFileDepth) {
            ++skipDepth_; // too deep: the section and what it holds are dropped
            return;
        }
        tagprefkey* n = store(name.c_str(), INIF_SECTION);
        if (!n) return;
        current_ = n;
        ++depth_;
    }

    void closeSection()
    {
        if (skipDepth_ > 0) {
            --skipDepth_;
            return;
        }
        // A surplus "}" on the top level is ignored, as there is no section to leave.
        if (current_) {
            current_ = current_->parent;
            --depth_;
        }
    }

    void intEntry(char kind, const std::string& name)
    {
        std::string v;
        if (!valueLexem(v)) return;
        // Text that is no number gives 0. A byte keeps the low eight bits: "cA=300" stores 300 &
        // 0xFF = 44.
        long x = strtol(v.c_str(), nullptr, 10);
        if (tagprefkey* n = store(name.c_str(), kind == 'c' ? INIF_BYTE : INIF_INT))
            n->value = kind == 'c' ? int32_t(x & 0xFF) : int32_t(x);
    }

    void realEntry(char kind, const std::string& name)
    {
        std::string v;
        if (!valueLexem(v)) return;
        double x = strtod(v.c_str(), nullptr);
        if (tagprefkey* n = store(name.c_str(), kind == 'f' ? INIF_FLOAT : INIF_DOUBLE)) {
            if (kind == 'f')
                n->fvalue = float(x);
            else
                n->dvalue = x;
        }
    }

    // True when only spaces and tabs stand between q and the end of its line or of the text.
    bool restOfLineBlank(const char* q) const
    {
        while (q < end_ && (*q == ' ' || *q == '\t')) ++q;
        return q >= end_ || *q == '\r' || *q == '\n';
    }

    // Without an opening quote an empty text is stored. Once opened, the text may run over several
    // lines, and without a closing quote it takes the rest of the input.
    void textEntry(const std::string& name)
    {
        // The opening quote is looked for on the rest of the line.
        while (p_ < end_ && *p_ != '"' && *p_ != '\r' && *p_ != '\n') ++p_;
        std::string text;
        if (p_ < end_ && *p_ == '"') {
            ++p_;
            while (p_ < end_) {
                const char c = *p_;
                if (c == '\\' && p_ + 1 < end_ && p_[1] == '"') {
                    if (restOfLineBlank(p_ + 2)) {
                        text += '\\';
                        p_ += 2;
                        goto closed;
                    }
                    text += '"';
                    p_ += 2;
                    continue;
                }
                if (c == '"') {
                    ++p_;
                    goto closed;
                }
                text += c;
                ++p_;
            }
        }
    closed:
        if (tagprefkey* n = store(name.c_str(), INIF_TEXT)) {
            n->data = dupText(text.data(), text.size());
            if (!n->data) {
                // Here value is 0 and data is null. As a text the node would claim a size of 1
                // with nothing to copy from; a byte needs no data.
                n->type = INIF_BYTE; // keep the node consistent, then stop
                failed_ = true;
                return;
            }
            n->value = int32_t(text.size());
        }
    }

    void blockEntry(char kind, const std::string& name)
    {
        skipBlanks();
        if (p_ >= end_ || *p_ != '(') return;
        ++p_;
        std::vector<unsigned char> bytes;
        bool afterSep = true; // the "(" counts as one
        for (;;) {
            const char* before = p_;
            skipBlanks();
            while (p_ < end_ && *p_ == ',') {
                ++p_;
                skipBlanks();
            }
            if (p_ != before) afterSep = true;
            if (p_ >= end_) return; // no closing ")": the entry is dropped
            if (*p_ == ')') {
                // A blank or comma must stand between the last number and ")": "(1,2 )" gives two
                // bytes, "(1,2)" is dropped, and "()" is an empty block.
                if (!afterSep) return;
                ++p_;
                break;
            }
            char* stop = nullptr;
            long x = strtol(p_, &stop, 10);
            if (stop == p_ || stop > end_) return; // not a number: the entry is dropped, reading goes on here
            p_ = stop;
            bytes.push_back(static_cast<unsigned char>(x & 0xFF));
            afterSep = false;
        }
        if (tagprefkey* n = store(name.c_str(), kind == 'b' ? INIF_BLOCK : INIF_BLOCK2)) {
            // An empty block still gets one byte, so that null means a failed malloc.
            n->data = static_cast<char*>(malloc(bytes.empty() ? 1 : bytes.size()));
            if (!n->data) {
                n->type = INIF_BYTE;
                failed_ = true;
                return;
            }
            if (!bytes.empty()) memcpy(n->data, bytes.data(), bytes.size());
            n->value = int32_t(bytes.size());
        }
    }

    // Finds or appends the node of an entry in the current section and gives it the type;
    // its old value is freed. Null when the entry is dropped or memory runs out.
    tagprefkey* store(const char* name, int type)
    {
        if (skipDepth_ > 0) return nullptr;
        tagprefkey** head = levelHead(root_, current_);
        // On the top level an entry takes over the node of that name whether key or section;
        // inside a section it matches its own sort. A repeated name overwrites: iA=1 followed by
        // iA=2 leaves one node with 2.
        tagprefkey* n = current_ ? findIn(*head, name, type == INIF_SECTION ? 1 : 0) : findIn(*head, name, -1);
        if (n) {
            clearValue(n);
            // A section that becomes a key loses its children. One that is read again keeps them,
            // so a second load adds to it.
            if (type != INIF_SECTION && n->type == INIF_SECTION) {
                freeTree(n->child);
                n->child = nullptr;
            }
        } else {
            n = newNode(name, current_);
            if (!n) {
                failed_ = true;
                return nullptr;
            }
            pushBack(head, n);
        }
        n->type = type;
        return n;
    }

    tagprefkey** root_;
    const char* p_;
    const char* end_;
    // The innermost stored section still open, or null on the top level. depth_ is the number of
    // steps from it up to the top level.
    tagprefkey* current_ = nullptr;
    int depth_ = 0;
    int skipDepth_ = 0;
    bool failed_ = false;
};

} // namespace

// Hands out the first free slot as an empty tree, or null when all 256 are in use.
void* InifAlloc()
{
    std::lock_guard<std::mutex> lock(g_slotMutex);
    for (int i = 0; i < kSlots; ++i) {
        if (!g_busy[i]) {
            g_busy[i] = true;
            g_roots[i] = nullptr;
            return &g_roots[i];
        }
    }
    return nullptr;
}

void InifFree(void* handle)
{
    TreeAccess access(handle);
    tagprefkey** root = access.root;
    if (!root) return;
    freeTree(*root);
    *root = nullptr;
    // The slot is given up last, with the tree's lock still held, so InifAlloc cannot hand it out
    // before its nodes are gone.
    std::lock_guard<std::mutex> lock(g_slotMutex);
    g_busy[root - g_roots] = false;
}

// Adds to the tree instead of replacing it: names found in the text overwrite, and the other nodes
// stay. An unused handle gives 0.
int InifLoadText(void* handle, const char* text, size_t length)
{
    TreeAccess access(handle);
    tagprefkey** root = access.root;
    if (!root) return 0;
    // Two zero bytes behind the text, as the parser expects.
    std::vector<char> buf(length + 2, 0);
    if (length) memcpy(buf.data(), text, length);
    Parser(root, buf.data(), length).run();
    return 1;
}

int InifLoad(void* handle, const char* fileName, bool* unreadable)
{
    if (unreadable) *unreadable = false;
    // The temporary TreeAccess lets go of its lock at the end of this condition. InifLoadText
    // checks the handle again, as it may be freed while the file is read.
    if (!fileName || !TreeAccess(handle).root) return 0;
    // Read without the tree's lock: the log lines below may let the event loop run.
    XoOpenResult how = XO_OPEN_DONE;
    FILE* f = XoOpenRegular(fileName, "rb", "configuration file", &how);
    if (!f) {
        if (unreadable) *unreadable = XoUnreadable(how);
        return 0;
    }
    // Read to its end rather than sized by a seek, and only up to the limit.
    std::vector<char> data;
    bool ok = true, tooLong = false;
    char chunk[1 << 16];
    for (;;) {
        const size_t got = fread(chunk, 1, sizeof chunk, f);
        // Tested before the insert, so data does not grow past the limit; a file of exactly
        // 67108864 bytes is still accepted.
        if (data.size() + got > kMaxFileBytes) {
            tooLong = true;
            break;
        }
        data.insert(data.end(), chunk, chunk + got);
        // A short count means the end of the file or an error, and ferror tells which.
        if (got < sizeof chunk) {
            ok = !ferror(f);
            break;
        }
    }
    fclose(f);
    if (tooLong || !ok) {
        if (Log)
            Log->update("* The configuration file '%s' %s: it is not used", fileName,
                        tooLong ? "is larger than 64 MB" : "could not be read");
        if (unreadable) *unreadable = true;
        return 0;
    }
    return InifLoadText(handle, data.data(), data.size());
}

// The text contains no time or counter, so saving an unchanged tree under the same names gives the
// same text and replaceFile leaves the file alone. The tree stays locked until that is done.
int InifSave(void* handle, const char* fileName)
{
    TreeAccess access(handle);
    tagprefkey** root = access.root;
    if (!root || !fileName) return 0;
    const char* base = fileName;
    for (const char* p = fileName; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
    std::string o = "// ";
    o += base;
    o += "\n// ";
    o += host_appname[0] ? std::string(host_appname, strnlen(host_appname, sizeof host_appname)) : "Velmira";
    o += " configuration file\n\n";
    writeLevel(o, *root, 0);
    o += "\n// end of config";
    return replaceFile(fileName, o) ? 1 : 0;
}

// Returns the number of bytes copied, or 0 when the key is missing, has another type or does not
// fit the buffer. Types are not converted: asking for INIF_INT where INIF_BYTE is stored gives 0.
// An empty block gives 0 too.
int InifGet(void* handle, const char* section, const char* key, int type, void* buffer, int size)
{
    TreeAccess access(handle);
    tagprefkey** root = access.root;
    if (!root || !key || !buffer) return 0;
    type = canonicalType(type);
    tagprefkey* n = lookup(root, section, key);
    if (!n || n->type != type) return 0;
    const int need = sizeOf(n);
    switch (type) {
        case INIF_BYTE:
            if (size < 1) return 0;
            *static_cast<unsigned char*>(buffer) = static_cast<unsigned char>(n->value);
            return 1;
        case INIF_INT:
            if (size < 4) return 0;
            memcpy(buffer, &n->value, 4);
            return 4;
        case INIF_FLOAT:
            if (size < 4) return 0;
            memcpy(buffer, &n->fvalue, 4);
            return 4;
        case INIF_DOUBLE:
            if (size < 8) return 0;
            memcpy(buffer, &n->dvalue, 8);
            return 8;
        case INIF_TEXT:
        case INIF_BLOCK:
        case INIF_BLOCK2:
            // Nothing is cut to fit: the text "abc" needs a size of 4, with its closing zero.
            if (size < need) return 0;
            if (need) memcpy(buffer, n->data, size_t(need));
            return need;
        default:
            return 0;
    }
}

int InifSet(void* handle, const char* section, const char* key, int type, const void* value, int size)
{
    TreeAccess access(handle);
    tagprefkey** root = access.root;
    if (!root || !key) return 0;
    type = canonicalType(type);
    if (!knownKeyType(type)) return 0; // refused before any node is made
    // A null value can stand just for an empty block. A negative size gets past this test and is
    // refused below.
    if (!value && !((type == INIF_BLOCK || type == INIF_BLOCK2) && size <= 0)) return 0;
    size_t textLen = 0;
    if (type == INIF_TEXT) {
        textLen = strlen(static_cast<const char*>(value));
        // size need not count the closing zero: "abc" is accepted with 3 and refused with 2.
        if (size < 0 || size_t(size) < textLen) return 0;
    }
    if ((type == INIF_BLOCK || type == INIF_BLOCK2) && size < 0) return 0;
    std::vector<std::string> comps;
    if (!splitSection(section, kMaxSetComponents, comps)) return 0;

    tagprefkey* sec = nullptr;
    // Each section found or made is the parent for the next component: for "A/B" with A present, B
    // alone is made, under A.
    for (const std::string& c : comps) {
        tagprefkey** head = levelHead(root, sec);
        tagprefkey* s = findIn(*head, c.c_str(), 1);
        if (!s) {
            s = newNode(c.c_str(), sec);
            if (!s) return 0;
            pushFront(head, s);
        }
        sec = s;
    }
    tagprefkey** head = levelHead(root, sec);
    tagprefkey* n = findIn(*head, key, 0);
    if (!n) {
        n = newNode(key, sec);
        if (!n) return 0;
        n->type = type;
        pushFront(head, n);
    }

    // Build the new value before the old one is freed.
    char* data = nullptr;
    if (type == INIF_TEXT) {
        data = dupText(static_cast<const char*>(value), textLen);
        if (!data) return 0;
    } else if (type == INIF_BLOCK || type == INIF_BLOCK2) {
        data = static_cast<char*>(malloc(size > 0 ? size_t(size) : 1));
        if (!data) return 0;
        if (size > 0) memcpy(data, value, size_t(size));
    }
    clearValue(n);
    switch (type) {
        case INIF_BYTE:
            n->value = *static_cast<const unsigned char*>(value);
            break;
        case INIF_INT:
            memcpy(&n->value, value, 4);
            break;
        case INIF_FLOAT:
            memcpy(&n->fvalue, value, 4);
            break;
        case INIF_DOUBLE:
            memcpy(&n->dvalue, value, 8);
            break;
        case INIF_TEXT:
            n->data = data;
            n->value = int32_t(textLen);
            break;
        default:
            // The node now owns data; clearValue or freeTree releases it.
            n->data = data;
            n->value = size;
            break;
    }
    n->type = type;
    return 1;
}

// A null key asks about the section itself, which has size 0 but sets type. For a missing node
// type is left as it was, which tells the two apart.
int InifSize(void* handle, const char* section, const char* key, int* type)
{
    TreeAccess access(handle);
    tagprefkey** root = access.root;
    if (!root) return 0;
    tagprefkey* n = lookup(root, section, key);
    if (!n) return 0;
    if (type) *type = n->type;
    return sizeOf(n);
}

// A null key removes the section with everything in it.
int InifDelete(void* handle, const char* section, const char* key)
{
    TreeAccess access(handle);
    tagprefkey** root = access.root;
    if (!root) return 0;
    tagprefkey* n = lookup(root, section, key);
    if (!n) return 0;
    // The node has to leave its list before freeTree, which would otherwise free the siblings
    // after it too.
    unlinkNode(levelHead(root, n->parent), n);
    n->next = nullptr;
    freeTree(n);
    return 1;
}

int InifRenameSection(void* handle, const char* section, const char* newName)
{
    // The new name is a single component: with a slash in it, splitSection would cut it apart and
    // no path could reach the section.
    if (!newName || !*newName || std::strchr(newName, '/') || std::strchr(newName, '\\')) return 0;
    TreeAccess access(handle);
    tagprefkey** root = access.root;
    if (!root) return 0;
    tagprefkey* n = lookup(root, section, nullptr);
    if (!n || n->type != INIF_SECTION) return 0;
    tagprefkey* other = findIn(*levelHead(root, n->parent), newName, 1);
    // Finding n itself is no clash: the new name then equals the old one under sameName.
    if (other && other != n) return 0;
    // Copied before the old name is freed, so the section keeps its name when memory runs out.
    char* name = dupText(newName, strlen(newName));
    if (!name) return 0;
    free(n->name);
    n->name = name;
    return 1;
}

int InifComment(void* handle, const char* section, const char* key, const char* comment, int above)
{
    TreeAccess access(handle);
    tagprefkey** root = access.root;
    if (!root) return 0;
    tagprefkey* n = lookup(root, section, key);
    if (!n) return 0;
    free(n->comment);
    n->comment = nullptr;
    n->commentAbove = 0;
    // A null or empty comment removes the old one and returns 0, the same result as for a missing
    // node.
    if (!comment || !*comment) return 0;
    n->comment = dupText(comment, strlen(comment));
    if (!n->comment) return 0;
    // writeLevel puts the comment into the file when this is non-zero.
    n->commentAbove = above;
    return 1;
}
