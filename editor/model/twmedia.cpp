#include "twmedia.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "blockbytes.h"
#include "iformat.h"
#include "kernelcall.h"
#include "xolog.h"
#include "xopaths.h"
#include "xorecord.h"
#include "xostring.h"

using blockbytes::copyText;
using blockbytes::readIn;
using blockbytes::readValue;

namespace {

// Input formats are referred to by 32-bit handles inside the record: the record's image is a
// file format and has no room for a pointer.
std::mutex handleMutex;
std::vector<TwPlugIFormat*> handles;

bool isRegistered(TwPlugIFormat* f)
{
    for (TwPlugIFormat* p = TwPlugIFormat::llist; p; p = p->next)
        if (p == f) return true;
    return false;
}

// False when the name holds something else than a regular file (a folder, a pipe, a device).
bool regularOrAbsent(const char* name)
{
    struct stat st {};
    return ::stat(name, &st) != 0 || S_ISREG(st.st_mode);
}

std::string fullName(const t_TwMedia* m, long frame)
{
    char exp[XO_PATH_SIZE];
    const char* name = pathTranslate(m->fname, exp) ? exp : m->fname;
    if (!m->digits) return name;
    char dir[XO_PATH_SIZE] = "", base[XO_PATH_SIZE] = "", ext[XO_PATH_SIZE] = "";
    pathExplodeFileName(name, dir, base, ext);
    if (frame < long(m->sqfrom)) frame = m->sqfrom;
    if (frame > long(m->sqto)) frame = m->sqto;
    char fmt[32], num[64];
    std::snprintf(fmt, sizeof fmt, "%%s%%.%ud", m->digits > 32 ? 32u : m->digits);
    std::snprintf(num, sizeof num, fmt, "", static_cast<int>(frame));
    std::string s = dir;
    if (!s.empty()) s += '/';
    s += base;
    s += num;
    if (*ext) {
        s += '.';
        s += ext;
    }
    return s;
}

// Parses "prefix[from,to].ext"; false leaves the record alone.
bool parseTemplate(t_TwMedia* m, const char* text)
{
    const size_t len = std::strlen(text);
    if (len < 2) return false;
    const char* open = std::strchr(text + 1, '[');
    if (!open) return false;
    const char* comma = std::strchr(open + 1, ',');
    if (!comma) return false;
    const char* close = nullptr;
    for (const char* p = comma + 1; *p; ++p)
        if (p[0] == ']' && p[1] == '.') {
            close = p;
            break;
        }
    if (!close) return false;
    const size_t l1 = size_t(comma - open - 1), l2 = size_t(close - comma - 1);
    if (l1 != l2 || l1 < 1 || l1 > 32) return false;
    for (const char* p = open + 1; p < comma; ++p)
        if (*p < '0' || *p > '9') return false;
    for (const char* p = comma + 1; p < close; ++p)
        if (*p < '0' || *p > '9') return false;
    std::string name(text, size_t(open - text));
    name += close + 1; // "." and the extension
    if (name.size() >= sizeof m->fname) return false;
    copyText(m->fname, sizeof m->fname, name.c_str());
    m->digits = static_cast<uint32_t>(l1);
    m->sqfrom = m->sqcurrent = static_cast<uint32_t>(std::strtoul(std::string(open + 1, l1).c_str(), nullptr, 10));
    m->sqto = static_cast<uint32_t>(std::strtoul(std::string(comma + 1, l2).c_str(), nullptr, 10));
    return true;
}

void setFileName(t_TwMedia* m, const char* text)
{
    if (!parseTemplate(m, text)) copyText(m->fname, sizeof m->fname, text);
}

void sequenceTimes(t_TwMedia* m, double tb)
{
    if (!m->digits || tb == 0) return;
    m->start = m->t0 = 0;
    m->end = m->t2 = (double(m->sqto) - double(m->sqfrom) + 1) / tb;
    m->t1 = (double(m->sqcurrent) - double(m->sqfrom)) / tb;
}

bool fileTimes(const char* path, uint32_t* created, uint32_t* modified)
{
    struct stat st;
    if (::stat(path, &st) != 0) return false;
    *created = static_cast<uint32_t>(st.st_ctime);
    *modified = static_cast<uint32_t>(st.st_mtime);
    return true;
}

t_TwMediaStream* streamAt(t_TwMedia* m, unsigned s) { return s < 4 ? &m->stream[s] : nullptr; }

bool eq(const char* a, const char* b) { return XoStricmp(a, b) == 0; }

// Byte address of a member of a packed record (a typed pointer could be misaligned).
#define MEMBER_BYTES(rec, member) \
    (reinterpret_cast<uint8_t*>(rec) + offsetof(std::remove_pointer_t<decltype(rec)>, member))

} // namespace

TwPlugIFormat* TwMediaFormat(const t_TwMedia* m)
{
    if (!m || !m->iformat) return nullptr;
    std::lock_guard<std::mutex> lock(handleMutex);
    if (m->iformat > handles.size()) return nullptr;
    TwPlugIFormat* f = handles[m->iformat - 1];
    return f && isRegistered(f) ? f : nullptr;
}

void TwMediaSetFormat(t_TwMedia* m, TwPlugIFormat* f)
{
    if (!m) return;
    if (!f) {
        m->iformat = 0;
        return;
    }
    std::lock_guard<std::mutex> lock(handleMutex);
    for (size_t i = 0; i < handles.size(); ++i)
        if (handles[i] == f) {
            m->iformat = static_cast<uint32_t>(i + 1);
            return;
        }
    handles.push_back(f);
    m->iformat = static_cast<uint32_t>(handles.size());
}

t_TwMedia* TwMediaCreate(unsigned kinds)
{
    auto* m = static_cast<t_TwMedia*>(std::calloc(1, sizeof(t_TwMedia)));
    if (!m) return nullptr;
    for (unsigned k : {1u, 2u, 8u, 4u, 16u})
        if (kinds & k) TwMediaStreamAdd(m, k);
    m->created1 = m->created2 = static_cast<uint32_t>(std::time(nullptr));
    return m;
}

void TwMediaInit(t_TwMedia* m)
{
    if (m) std::memset(m, 0, sizeof *m);
}

void TwMediaDelete(t_TwMedia* m) { std::free(m); }

t_TwMedia* TwMediaCopy(t_TwMedia* dst, const t_TwMedia* src)
{
    if (!src) return nullptr;
    if (!dst) dst = static_cast<t_TwMedia*>(std::malloc(sizeof(t_TwMedia)));
    if (!dst) return nullptr;
    if (dst != src) std::memcpy(dst, src, sizeof *dst);
    return dst;
}

int TwMediaStreamAdd(t_TwMedia* m, unsigned kind)
{
    if (!m) return -1;
    for (unsigned i = 0; i < 4; ++i) {
        if (m->stream[i].kind != 0) continue;
        m->stream[i].kind = kind;
        m->flags |= kind;
        if (i == m->streams) ++m->streams;
        return static_cast<int>(i);
    }
    return -1;
}

int TwMediaStreamGet(const t_TwMedia* m, unsigned kind)
{
    if (!m) return -1;
    for (unsigned i = 0; i < m->streams && i < 4; ++i)
        if (m->stream[i].kind == kind) return static_cast<int>(i);
    return -1;
}

int TwMediaCompare(const t_TwMedia* a, const t_TwMedia* b)
{
    if (!a || !b) return 1;
    if (XoStricmp(a->fname, b->fname) != 0 || a->digits != b->digits) return 1;
    if (a->digits && (a->sqfrom != b->sqfrom || a->sqto != b->sqto)) return 1;
    return 0;
}

int TwMediaGetSet(t_TwMedia* m, unsigned s, int set, const char* name, char* text, double* number, unsigned* integer)
{
    if (!m || !name) return 0;
    int served = 0;
    if (set && s < 4 && s > m->streams) m->streams = s;
    t_TwMediaStream* st = streamAt(m, s);

    if (text) {
        char dir[XO_PATH_SIZE] = "", base[XO_PATH_SIZE] = "", ext[XO_PATH_SIZE] = "";
        char exp[XO_PATH_SIZE];
        const char* expanded = pathTranslate(m->fname, exp) ? exp : m->fname;
        pathExplodeFileName(m->fname, dir, base, ext);
        auto out = [&](const std::string& v) {
            copyText(text, XO_PATH_SIZE, v.c_str());
            served = 1;
        };
        auto rebuild = [&](const char* d, const char* n, const char* e) {
            char buf[XO_PATH_SIZE];
            if (pathAssembleFileName(buf, d, n, e)) copyText(m->fname, sizeof m->fname, buf);
            served = 1;
        };
        if (eq(name, "format")) {
            if (set)
                copyText(m->format, sizeof m->format, text);
            else
                out(m->format);
        } else if (eq(name, "fullfname") || eq(name, "sqname")) {
            if (set) {
                if (!*text) return 0;
                setFileName(m, text);
                served = 1;
            } else if (eq(name, "fullfname")) {
                long frame = integer ? long(*integer) : long(m->sqcurrent);
                out(fullName(m, frame));
            } else if (m->digits) {
                char fmt[48], buf[XO_PATH_SIZE + 80];
                const unsigned d = m->digits > 32 ? 32u : m->digits;
                std::snprintf(fmt, sizeof fmt, "%%s[%%.%ud,%%.%ud]", d, d);
                std::snprintf(buf, sizeof buf, fmt, base, int(m->sqfrom), int(m->sqto));
                out(buf);
            } else {
                out(base);
            }
        } else if (eq(name, "p/n.e")) {
            if (set) {
                copyText(m->fname, sizeof m->fname, text);
                served = 1;
            } else {
                out(expanded);
            }
        } else if (eq(name, "sqname.fext")) {
            if (!set) {
                std::string v = base;
                if (m->digits) {
                    char fmt[48], buf[XO_PATH_SIZE + 80];
                    const unsigned d = m->digits > 32 ? 32u : m->digits;
                    std::snprintf(fmt, sizeof fmt, "%%s[%%.%ud,%%.%ud]", d, d);
                    std::snprintf(buf, sizeof buf, fmt, base, int(m->sqfrom), int(m->sqto));
                    v = buf;
                }
                if (*ext) v += std::string(".") + ext;
                out(v);
            } else {
                served = 1;
            }
        } else if (eq(name, "fpath")) {
            if (set)
                rebuild(text, base, ext);
            else
                out(dir);
        } else if (eq(name, "fname")) {
            if (set)
                rebuild(dir, text, ext);
            else
                out(base);
        } else if (eq(name, "fext")) {
            if (set)
                rebuild(dir, base, *text == '.' ? text + 1 : text);
            else
                out(ext);
        } else if (eq(name, "fpath/fname")) {
            if (set) {
                char d2[XO_PATH_SIZE] = "", n2[XO_PATH_SIZE] = "";
                pathExplodeFileName(text, d2, n2, nullptr);
                char full[XO_PATH_SIZE];
                copyText(full, sizeof full, text);
                pathExtractName(text, n2); // the whole name part, dots included
                rebuild(d2, n2, ext);
            } else {
                char buf[XO_PATH_SIZE];
                out(pathAssembleFileName(buf, dir, base, nullptr) ? buf : base);
            }
        } else if (eq(name, "fname.fext")) {
            if (set) {
                char buf[XO_PATH_SIZE];
                std::string v = dir;
                if (!v.empty()) v += '/';
                v += text;
                copyText(buf, sizeof buf, v.c_str());
                copyText(m->fname, sizeof m->fname, buf);
                served = 1;
            } else {
                std::string v = base;
                if (*ext) v += std::string(".") + ext;
                out(v);
            }
        } else if (eq(name, "codecname") && st) {
            if (set)
                copyText(st->codec, sizeof st->codec, text);
            else
                copyText(text, sizeof st->codec, st->codec);
            served = 1;
        }
    }

    if (number) {
        uint8_t* field = nullptr;
        if (eq(name, "timebase") && st) {
            if (set) {
                st->u.timebase = *number;
                sequenceTimes(m, *number);
            } else {
                *number = st->u.timebase;
            }
            served = 1;
        } else if (eq(name, "start"))
            field = MEMBER_BYTES(m, start);
        else if (eq(name, "end"))
            field = MEMBER_BYTES(m, end);
        else if (eq(name, "t0"))
            field = MEMBER_BYTES(m, t0);
        else if (eq(name, "t1"))
            field = MEMBER_BYTES(m, t1);
        else if (eq(name, "t2"))
            field = MEMBER_BYTES(m, t2);
        else if (eq(name, "aspect") && st) {
            if (set)
                st->aspect = *number;
            else
                *number = st->aspect;
            served = 1;
        }
        if (field) {
            double v;
            std::memcpy(&v, field, sizeof v);
            if (set)
                std::memcpy(field, number, sizeof v);
            else
                *number = v;
            served = 1;
        }
    }

    if (integer) {
        uint8_t* field = nullptr;
        if (eq(name, "timebase") && st) {
            if (set) {
                st->u.timebase = *integer;
                sequenceTimes(m, *integer);
            } else {
                // A damaged record's rate is held to the word's range.
                const double r = st->u.timebase + 0.0001;
                *integer = r >= 0 ? (r < 4294967295.0 ? static_cast<unsigned>(r) : 0xFFFFFFFFu) : 0;
            }
            served = 1;
        } else if (eq(name, "flags"))
            field = MEMBER_BYTES(m, flags);
        else if (eq(name, "iformat"))
            field = MEMBER_BYTES(m, iformat);
        else if (eq(name, "streams")) {
            if (set) return served;
            *integer = m->streams;
            served = 1;
        } else if (eq(name, "streamtype") && st) {
            if (set) {
                st->kind = *integer;
                m->flags |= *integer;
            } else {
                *integer = st->kind;
            }
            served = 1;
        } else if (eq(name, "videostream") || eq(name, "audiostream")) {
            if (set) return served;
            *integer = static_cast<unsigned>(TwMediaStreamGet(m, eq(name, "videostream") ? 1 : 2));
            served = 1;
        } else if (eq(name, "digits"))
            field = MEMBER_BYTES(m, digits);
        else if (eq(name, "sqfrom"))
            field = MEMBER_BYTES(m, sqfrom);
        else if (eq(name, "sqto"))
            field = MEMBER_BYTES(m, sqto);
        else if (eq(name, "sqcurrent"))
            field = MEMBER_BYTES(m, sqcurrent);
        else if (st) {
            if (eq(name, "width") || eq(name, "rate"))
                field = MEMBER_BYTES(st, width);
            else if (eq(name, "height"))
                field = MEMBER_BYTES(st, height);
            else if (eq(name, "depth"))
                field = MEMBER_BYTES(st, depth);
            else if (eq(name, "fields"))
                field = MEMBER_BYTES(st, fields);
            else if (eq(name, "bitspc"))
                field = MEMBER_BYTES(st, u) + offsetof(decltype(st->u.audio), bits);
            else if (eq(name, "channels"))
                field = MEMBER_BYTES(st, u) + offsetof(decltype(st->u.audio), channels);
            else if (eq(name, "bps")) {
                if (set)
                    st->u.audio.bits = *integer * 8;
                else
                    *integer = (st->u.audio.bits + 1) / 8;
                served = 1;
            }
        }
        if (field) {
            uint32_t v;
            std::memcpy(&v, field, sizeof v);
            if (set)
                std::memcpy(field, integer, sizeof v);
            else
                *integer = v;
            served = 1;
        }
    }

    if (served) m->reserved[0] = 0;
    return served;
}

int TwMediaIsOnline(t_TwMedia* m, QString* message)
{
    if (!m) return 0;
    std::string name = fullName(m, m->sqfrom);
    if (name.empty()) {
        if (message) *message = "Media is not defined (no file name specified)";
        return 0;
    }
    if (name.rfind("twnbtp:", 0) == 0) return 1;
    if (::access(name.c_str(), F_OK) != 0) {
        if (message) *message = "Media is offline (file doesn't exist)";
        return 0;
    }
    if (::access(name.c_str(), R_OK) != 0) {
        if (message) *message = "Media read access denied";
        return 0;
    }
    if (!regularOrAbsent(name.c_str())) {
        if (message) *message = "Media is not a regular file";
        return 0;
    }
    return 1;
}

int TwMediaIsUptodate(t_TwMedia* m)
{
    if (!TwMediaIsOnline(m, nullptr)) return 0;
    std::string name = fullName(m, m->sqfrom);
    if (name.rfind("twnbtp:", 0) == 0) return 1;
    uint32_t c, mo;
    if (!fileTimes(name.c_str(), &c, &mo)) return 0;
    return c == m->fileCreated && mo == m->fileModified;
}

// The input-format search by media: the formats probe the record.
TwPlugIFormat* TwPlugIFormat::findByMedia(TwPlugIFormat* start, t_TwMedia* m, bool useCache)
{
    if (!m) return nullptr;
    if (TwPlugIFormat* own = TwMediaFormat(m)) return own;
    static std::mutex cacheMutex;
    static t_TwMedia cache;
    static bool haveCache = false;
    if (useCache) {
        std::lock_guard<std::mutex> lock(cacheMutex);
        if (haveCache && TwMediaCompare(&cache, m) == 0 && cache.format[0] && cache.flags) {
            if (TwPlugIFormat* f = TwPlugIFormat::findBySignature(cache.format)) {
                TwMediaSetFormat(m, f);
                return f;
            }
        }
    }
    // A probe would open the file and wait on a pipe or a device under the name, or read on and on.
    const std::string probed = fullName(m, m->sqcurrent);
    if (!regularOrAbsent(probed.c_str())) {
        if (Log) Log->update("* The media file '%s' is not a regular file: it is not used", probed.c_str());
        return nullptr;
    }
    char ext[XO_PATH_SIZE] = "";
    pathExtractExt(m->fname, ext);
    for (TwPlugIFormat* f = start ? start : TwPlugIFormat::llist; f; f = f->next) {
        if (!f->Probe || !f->hasExtension(ext)) continue;
        m->format[0] = 0;
        m->flags = 0;
        m->streams = 0;
        std::memset(m->stream, 0, sizeof m->stream);
        VaVavureCall call;
        auto probe = reinterpret_cast<int (*)(t_XoHostInfo*, t_TwMedia*)>(f->Probe);
        if (!probe(call.hi(), m)) continue;
        m->streams = 0;
        m->flags = 0;
        for (unsigned i = 0; i < 4; ++i)
            if (m->stream[i].kind) {
                m->streams = i + 1;
                m->flags |= m->stream[i].kind;
            }
        TwMediaSetFormat(m, f);
        std::lock_guard<std::mutex> lock(cacheMutex);
        cache = *m;
        haveCache = true;
        return f;
    }
    return nullptr;
}

int TwMediaRemake(t_TwMedia* m)
{
    if (!TwMediaIsOnline(m, nullptr)) return 0;
    if (TwMediaIsUptodate(m)) return 1;
    char stored[sizeof m->fname];
    std::memcpy(stored, m->fname, sizeof stored);
    std::string name = fullName(m, m->sqfrom);
    m->flags = 0;
    m->format[0] = 0;
    m->iformat = 0;
    uint32_t c = 0, mo = 0;
    fileTimes(name.c_str(), &c, &mo);
    char exp[XO_PATH_SIZE];
    if (pathTranslate(stored, exp)) copyText(m->fname, sizeof m->fname, exp);
    TwPlugIFormat* f = TwPlugIFormat::findByMedia(nullptr, m, false);
    std::memcpy(m->fname, stored, sizeof stored);
    if (f) {
        m->fileCreated = c;
        m->fileModified = mo;
        return 1;
    }
    m->flags = 0;
    m->format[0] = 0;
    m->iformat = 0;
    return 0;
}

namespace {

// The size of a string record of a text of n bytes: its header, the text and its zero byte.
constexpr size_t textSize(size_t n) { return XO_RECORD_HEADER_SIZE + n + 1; }

// Appends a string record of a text of n bytes (its zero byte included).
uint8_t* putText(uint8_t* p, const char* s, size_t n)
{
    p = XoPut<uint16_t>(p, XO_REC_STRING8);
    p = XoPut<uint32_t>(p, static_cast<uint32_t>(textSize(n)));
    std::memcpy(p, s, n + 1);
    return p + n + 1;
}

// A string record read into a field of capacity bytes. A text that fills the field may have
// been cut: the rest of its record (at least its zero byte) is passed over by the record's size,
// so that the fields after it are read where they were written.
int loadText(FILE* f, char* buf, int capacity)
{
    const int n = XoLoadStringInBuffer(f, buf, capacity);
    if (n != capacity - 1) return n;
    const long long start = XoStreamTell(f) - n - XO_RECORD_HEADER_SIZE;
    XoRecordHeader h;
    if (start < 0 || XoStreamSeek(f, start) != 0 || !XoReadRecordHeader(f, &h)) return -1;
    return XoStreamSeek(f, start + h.size) == 0 ? n : -1;
}

// The fields of a record 0xCF47 after its header, read from its stream.
struct StreamFields {
    FILE* f;
    bool bytes(void* dst, size_t n) { return readIn(f, dst, n); }
    bool text(char* buf, int capacity) { return loadText(f, buf, capacity) >= 0; }
};

// The same on the bytes of a file in memory, in place, as the stream would read them: false
// where a field does not lie wholly within them (the stream then reads the record).
struct InPlaceFields {
    const char* p;
    size_t left;
    size_t at = 0;
    bool bytes(void* dst, size_t n)
    {
        if (n > left - at) return false;
        std::memcpy(dst, p + at, n);
        at += n;
        return true;
    }
    bool text(char* buf, int capacity)
    {
        if (left - at < size_t(XO_RECORD_HEADER_SIZE)) return false;
        const size_t start = at;
        const uint32_t size = blockbytes::getAs<uint32_t>(reinterpret_cast<const uint8_t*>(p + at + 2));
        at += XO_RECORD_HEADER_SIZE;
        if (size <= uint32_t(XO_RECORD_HEADER_SIZE)) return true; // nothing read, the field as it was
        size_t n = size - XO_RECORD_HEADER_SIZE;
        if (n >= size_t(capacity)) n = size_t(capacity) - 1;
        if (n > left - at) return false;
        std::memcpy(buf, p + at, n);
        buf[n] = 0;
        at += n;
        if (n == size_t(capacity) - 1) { // loadText passes over the rest of the record
            if (size > left - start) return false;
            at = start + size;
        }
        return true;
    }
};

template <typename Fields>
bool readFields(Fields& in, t_TwMedia* m)
{
    uint32_t reserved;
    if (!in.text(m->fname, sizeof m->fname) || !in.bytes(&reserved, 4) || !in.text(m->spare, sizeof m->spare) ||
        !in.text(m->format, sizeof m->format))
        return false;
    // Six words, five times and four words, read in one piece.
    uint8_t fixed[6 * 4 + 5 * 8 + 4 * 4];
    if (!in.bytes(fixed, sizeof fixed)) return false;
    const uint8_t* p = fixed;
    uint32_t words[6];
    for (uint32_t& w : words) {
        w = blockbytes::getAs<uint32_t>(p);
        p += 4;
    }
    m->created1 = words[0];
    m->created2 = words[1];
    m->fileCreated = words[2];
    m->fileModified = words[3];
    m->flags = words[4];
    m->streams = words[5] > 4 ? 4 : words[5];
    double times[5];
    for (double& t : times) {
        t = blockbytes::getAs<double>(p);
        p += 8;
    }
    m->start = times[0];
    m->end = times[1];
    m->t0 = times[2];
    m->t1 = times[3];
    m->t2 = times[4];
    uint32_t seq[4];
    for (uint32_t& w : seq) {
        w = blockbytes::getAs<uint32_t>(p);
        p += 4;
    }
    m->sqcurrent = seq[0];
    m->sqfrom = seq[1];
    m->sqto = seq[2];
    m->digits = seq[3];
    for (unsigned i = 0; i < m->streams; ++i) {
        t_TwMediaStream& s = m->stream[i];
        uint32_t kind;
        if (!in.bytes(&kind, 4) || !in.text(s.codec, 127) || !in.bytes(reinterpret_cast<uint8_t*>(&s) + 132, 32))
            return false;
        s.kind = kind;
    }
    return true;
}

} // namespace

int TwMediaSave(FILE* f, t_TwMedia* m)
{
    if (!m) return 0;
    if (TwPlugIFormat* fmt = TwMediaFormat(m)) copyText(m->format, sizeof m->format, fmt->sign);
    const unsigned streams = m->streams > 4 ? 4 : m->streams;
    // Each text is measured once: the size and the copy take the same lengths.
    const size_t name = std::strlen(m->fname), spare = std::strlen(m->spare), format = std::strlen(m->format);
    size_t codec[4] = {};
    uint32_t size = uint32_t(10 + textSize(name) + textSize(spare) + textSize(format) + 80);
    for (unsigned i = 0; i < streams; ++i) {
        codec[i] = std::strlen(m->stream[i].codec);
        size += uint32_t(4 + textSize(codec[i]) + 32);
    }
    if (!f) return static_cast<int>(size);
    // The record is put together in memory and written in one piece.
    static thread_local std::vector<uint8_t> buffer;
    if (buffer.size() < size) buffer.resize(size);
    uint8_t* p = buffer.data();
    p = XoPut<uint16_t>(p, XO_REC_MEDIA);
    p = XoPut<uint32_t>(p, size);
    p = putText(p, m->fname, name);
    p = XoPut<uint32_t>(p, 0);
    p = putText(p, m->spare, spare);
    p = putText(p, m->format, format);
    for (uint32_t w : {m->created1, m->created2, m->fileCreated, m->fileModified, m->flags, m->streams})
        p = XoPut(p, w);
    for (double t : {m->start, m->end, m->t0, m->t1, m->t2}) p = XoPut(p, t);
    for (uint32_t w : {m->sqcurrent, m->sqfrom, m->sqto, m->digits}) p = XoPut(p, w);
    for (unsigned i = 0; i < streams; ++i) {
        const t_TwMediaStream& s = m->stream[i];
        p = XoPut<uint32_t>(p, s.kind);
        p = putText(p, s.codec, codec[i]);
        std::memcpy(p, reinterpret_cast<const uint8_t*>(&s) + 132, 32);
        p += 32;
    }
    return XoWriteBytes(f, buffer.data(), size_t(p - buffer.data()));
}

t_TwMedia* TwMediaLoad(FILE* f, t_TwMedia* given)
{
    XoRecordHeader h;
    if (!f || !XoReadRecordHeader(f, &h) || (h.type != XO_REC_MEDIA && h.type != XO_REC_MEDIA_RAW)) return nullptr;
    t_TwMedia* m = given;
    if (m)
        TwMediaInit(m);
    else if (!(m = TwMediaCreate(0)))
        return nullptr;
    auto fail = [&]() -> t_TwMedia* {
        if (!given) TwMediaDelete(m);
        return nullptr;
    };
    if (h.type == XO_REC_MEDIA_RAW) {
        if (!readIn(f, m, sizeof *m)) return fail();
        m->iformat = 0; // a handle from another run means nothing here
        // a memory image from a file: every text ends inside its field, at most four streams
        m->fname[sizeof m->fname - 1] = 0;
        m->spare[sizeof m->spare - 1] = 0;
        m->format[sizeof m->format - 1] = 0;
        m->reserved[sizeof m->reserved - 1] = 0;
        for (t_TwMediaStream& st : m->stream) st.codec[sizeof st.codec - 1] = 0;
        if (m->streams > 4) m->streams = 4;
    } else {
        size_t left = 0;
        const char* bytes = XoStreamInPlace(f, &left);
        InPlaceFields here{bytes, left};
        if (bytes && readFields(here, m)) {
            XoStreamPassOver(f, here.at);
        } else { // the stream reads the fields again: it gets at least as far, over the same values
            StreamFields stream{f};
            if (!readFields(stream, m)) return fail();
        }
    }
    m->iformat = 0;
    if (m->format[0]) TwMediaSetFormat(m, TwPlugIFormat::findBySignature(m->format));
    return m;
}
