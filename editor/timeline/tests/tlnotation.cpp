/*
 * Turns lines of text into tracks and clips of a real project, and writes a timeline back as text,
 * so that a test can state an edit's start and result as strings. A World installs its callbacks,
 * undo recorder and three effects before it makes the project; build then fills the timeline with
 * clips of those effects, and dump and find walk it from the top track down. The media range sits
 * in the clip's own fields, where the effects' callbacks read and write it, so no file is needed.
 * The undo recorder reaches its World through one global pointer, so only one World can be
 * recorded at a time.
 */
#include "tlnotation.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "velmira/xorecords.h"
#include <map>
#include <sstream>

#include "dform.h"
#include "effect.h"
#include "kernelcall.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twproject.h"
#include "twtimelinetracks.h"
#include "twundohook.h"
#include "xoaccess.h"
#include "xopic.h"

namespace tltest {

// Windows render their clips in the background.
t_XoPic* blackVideo(t_XoHostInfo* hi)
{
    // Without host info, or with a size of zero, the picture is 1 by 1.
    const int w = hi && hi->width > 0 ? int(hi->width) : 1;
    const int h = hi && hi->height > 0 ? int(hi->height) : 1;
    t_XoPic* pic = XoPicCreate(w, h, 32);
    if (pic) std::memset(pic->pix32, 0, size_t(w) * size_t(h) * 4);
    return pic;
}

namespace {

World* g_world = nullptr;

// Media of a fixture clip: in and out in the clip's source fields, limits in its times.
int fixtureTrim(t_XoHostInfo* hi, int mode, double* ein, double* in, double* out, double* lout)
{
    VaVavureComBlock* b = TwHostInfoBlock(hi);
    TwClip* c = b ? b->clip : nullptr;
    if (!c) return 0;
    // Mode 0 reads all four values; any other mode writes in and out and leaves the limits alone.
    if (mode == 0) {
        *ein = c->times[0];
        *in = c->sourceInT;
        *out = c->sourceOutT;
        *lout = c->times[1];
        return 1;
    }
    c->sourceInT = *in;
    c->sourceOutT = *out;
    return 1;
}

int fixtureRender(t_XoHostInfo*) { return 1; }
int fixtureProbe(t_XoHostInfo*, t_TwMedia*) { return 1; }
// The clip takes the media's used part and limits.
int fixtureInitByMedia(t_XoHostInfo* hi, t_TwMedia* m)
{
    VaVavureComBlock* b = TwHostInfoBlock(hi);
    TwClip* c = b ? b->clip : nullptr;
    if (!c || !m) return 0;
    // The outer limits go to times and the used part to the source fields: a makeMedia record with
    // t0 2 and t2 5 gives limits 0 and 1000, in 2 and out 5.
    c->times[0] = m->start;
    c->times[1] = m->end;
    c->sourceInT = m->t0;
    c->sourceOutT = m->t2;
    return 1;
}

// The form holds the inputs first, named inA, inB and so on, and then Amount, so Amount is the
// first field of a source and the third of the mix. The World deletes both the form and the
// effect.
TwEffect* makeEffect(const char* name, int type, int inputs, bool video, bool audio, bool trim)
{
    auto* e = new TwEffect(QString::fromLatin1(name), name, 1, nullptr);
    e->df = new DForm;
    for (int i = 0; i < inputs; ++i) e->df->fieldAdd(DF_INPUT, (std::string("in") + char('A' + i)).c_str(), 1);
    e->df->fieldAdd(DF_KEYFLOAT, "Amount", 1);
    e->type = type;
    e->hasCode = true;
    if (video) e->RenderVideoFunction = reinterpret_cast<void*>(&blackVideo);
    if (audio) e->RenderAudioFunction = reinterpret_cast<void*>(&fixtureRender);
    if (trim) {
        e->Trim = reinterpret_cast<void*>(&fixtureTrim);
        e->Probe = &fixtureProbe;
        e->InitByMedia = reinterpret_cast<void*>(&fixtureInitByMedia);
    }
    e->addList(nullptr); // project files find it by its signature
    return e;
}

void holdRecorder(TwProject*, const QString& name)
{
    // A hold that comes while no World exists is dropped.
    if (g_world) g_world->undo.push_back(name.toStdString());
}

std::string num(double v)
{
    char b[40];
    // Six significant digits hide rounding noise, and values below 5e-7 print as 0, so -1e-9 gives
    // neither "-0" nor an exponent in a compared string.
    std::snprintf(b, sizeof b, "%.6g", std::fabs(v) < 5e-7 ? 0.0 : v);
    return b;
}

// Chain insert without the stretching transitionPlace does: the text gives exact ranges.
void insertTransition(VmTrack* tr, TwClip* t, TwClip* after, double s, double e)
{
    t->start = s;
    t->end = e;
    t->transition = 1;
    t->trackp = tr;
    // Since clipPlace is bypassed, the track, the id and the chain links are set by hand; build
    // needs the id for labels on transitions.
    t->id = tr->timeline->findNextClipId(1);
    t->prev = after;
    // A null "after" puts the transition at the head of the track.
    t->next = after ? after->next : tr->first;
    if (t->next) t->next->prev = t;
    if (after)
        after->next = t;
    else
        tr->first = t;
}
} // namespace

World::World()
{
    g_world = this;
    TwObserverInstall(&cb);
    TwProCb = &cb;
    clipEffect = makeEffect("Video Source", 1, 0, true, false, true);
    audioEffect = makeEffect("Audio Source", 1, 0, false, true, true);
    mixEffect = makeEffect("Transitions/Mix", 3, 2, true, true, false);
    TwUndoHooks hooks;
    hooks.hold = &holdRecorder;
    TwSetUndoHooks(&hooks);
    XoAccessLocker lock;
    project = new TwProject;
    timeline = project->addTimeline(nullptr);
}

World::~World()
{
    {
        // The project goes first, while the effects its clips point at still exist.
        XoAccessLocker lock;
        delete project;
    }
    TwSetUndoHooks(nullptr);
    for (TwEffect* e : {clipEffect, audioEffect, mixEffect}) {
        delete e->df;
        delete e;
    }
    TwProCb = nullptr;
    g_world = nullptr;
}

// Material clips are placed as they are read, transitions once their line is done, and links after
// the last line, when both partners have ids. An error returns at once and leaves the timeline
// partly built.
std::string build(World& w, const std::string& text)
{
    XoAccessLocker lock;
    // Clip and track pointers from an earlier build are dead after this.
    delete w.timeline;
    w.timeline = w.project->addTimeline(nullptr);
    VmTimeline* tl = w.timeline;
    std::map<std::string, std::vector<TwClip*>> labels;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t colon = line.find(':');
        // Lines without a colon, blank ones among them, are skipped.
        if (colon == std::string::npos) continue;
        std::istringstream head(line.substr(0, colon));
        std::string name, flag;
        head >> name >> flag;
        VmTrack* tr = tl->addTrack(nullptr); // each new one below the last
        tr->name = QString::fromStdString(name);
        tr->kind = name[0] == 'A' ? 2 : 1;
        tr->switchedOff = flag == "off" ? 1 : 0;
        std::istringstream items(line.substr(colon + 1));
        std::string it;
        TwClip* lastMat = nullptr;
        struct Pending {
            TwClip* t;
            TwClip* after;
            double s, e;
        };
        // Each transition waits here with the material clip read just before it, or null when it
        // leads the track.
        std::vector<Pending> pend;
        while (items >> it) {
            size_t p = 0;
            bool sel = false, trans = false;
            // The star has to come before the tilde: "*~t" is a selected transition, while "~*t"
            // would be one titled "*t".
            if (it[p] == '*') {
                sel = true;
                ++p;
            }
            if (it[p] == '~') {
                trans = true;
                ++p;
            }
            // A search that starts at npos finds nothing, so a missing bracket or comma carries
            // through to the one test below.
            const size_t lb = it.find('[', p), comma = it.find(',', lb), rb = it.find(')', comma);
            if (lb == std::string::npos || comma == std::string::npos || rb == std::string::npos)
                return "bad item " + it;
            const std::string title = it.substr(p, lb - p);
            const double s = std::stod(it.substr(lb + 1, comma - lb - 1));
            const double e = std::stod(it.substr(comma + 1, rb - comma - 1));
            std::string rest = it.substr(rb + 1);
            // Without a suffix the media in equals the clip's start. A negative cut means none was
            // given, and the midpoint is taken.
            double in = s, cut = -1;
            std::string label;
            while (!rest.empty()) {
                if (rest[0] == '{') {
                    const size_t q = rest.find('}');
                    in = std::stod(rest.substr(1, q - 1));
                    rest = rest.substr(q + 1);
                } else if (rest[0] == '^') {
                    size_t used;
                    // used counts the characters of the number: for "^4.2=x" it is 3, and cutting
                    // 1 + 3 characters leaves "=x".
                    cut = std::stod(rest.substr(1), &used);
                    rest = rest.substr(1 + used);
                } else if (rest[0] == '=') {
                    // The label takes all that remains, so it must be the last suffix.
                    label = rest.substr(1);
                    rest.clear();
                } else {
                    return "bad suffix " + rest;
                }
            }
            TwEffect* eff = trans ? w.mixEffect : (tr->kind == 2 ? w.audioEffect : w.clipEffect);
            auto* c = new TwClip(eff);
            if (TwClipDD* d = TwClipDDOf(c)) d->title = new QString(QString::fromStdString(title));
            c->leftSelected = c->rightSelected = sel ? 1 : 0;
            if (trans) {
                pend.push_back({c, lastMat, s, e});
                TwClipDDOf(c)->cutPoint = cut >= 0 ? cut : (s + e) / 2;
            } else {
                // Wide limits leave room for trimming; setMediaRange narrows them for tests of the
                // limits.
                c->times[0] = 0;
                c->times[1] = 1000;
                c->sourceInT = in;
                c->sourceOutT = in + (e - s);
                tr->clipPlace(c, s, e);
                // Set again after placing, so that the text's media range holds whatever clipPlace
                // does to it: B[4,8){20} has in 20 and out 24.
                c->sourceInT = in;
                c->sourceOutT = in + (e - s);
                lastMat = c;
            }
            if (!label.empty()) labels[label].push_back(c);
        }
        // Transitions after the same material clip keep the order of the text.
        TwClip* prevAfter = nullptr;
        TwClip* prevInserted = nullptr;
        for (Pending& q : pend) {
            // In "A ~t ~u B" both transitions wait on A. t goes in after A, and u after t because
            // its "after" is the same; inserted after A as well, u would come before t.
            insertTransition(tr, q.t, prevInserted && q.after == prevAfter ? prevInserted : q.after, q.s, q.e);
            prevAfter = q.after;
            prevInserted = q.t;
        }
    }
    for (auto& [label, clips] : labels) {
        if (clips.size() != 2) return "label " + label + " needs two clips";
        TwClipDDOf(clips[0])->linkedClipId = clips[1]->id;
        TwClipDDOf(clips[1])->linkedClipId = clips[0]->id;
    }
    return {};
}

std::string dump(VmTimeline* tl)
{
    XoAccessLocker lock;
    std::map<const TwClip*, int> label;
    int next = 1;
    std::string out;
    for (VmTrack* tr = tl->upperTrack(); tr; tr = tr->below) {
        out += tr->name.toStdString();
        if (tr->switchedOff) out += " off";
        out += ":";
        for (TwClip* c = tr->first; c; c = c->next) {
            TwClipEx x(c);
            out += " ";
            if (x.isSelected()) out += "*";
            const bool trans = c->isTransition();
            if (trans) out += "~";
            out += (x.dd && x.dd->title) ? x.dd->title->toStdString() : std::string("?");
            out += "[" + num(c->start) + "," + num(c->end) + ")";
            if (trans) {
                const double cp = x.cutpoint();
                if (std::fabs(cp - (c->start + c->end) / 2) > 1e-5) out += "^" + num(cp);
            } else if (c->effect && c->effect->Trim && std::fabs(c->sourceInT - c->start) > 1e-5) {
                out += "{" + num(c->sourceInT) + "}";
            }
            if (x.linkedClipId()) {
                TwClip* l = x.linkedClip();
                // A link whose partner is gone or does not point back prints as "=?", so a broken
                // pair shows up in the comparison.
                if (!l || TwClipEx(l).linkedClipId() != c->id) {
                    out += "=?";
                } else {
                    // The first clip of a pair does not find its partner here, takes the next
                    // number and stores it under itself; the second then finds that number under
                    // its partner. So A and p, linked, both print "=1".
                    auto it = label.find(l);
                    const int n = it != label.end() ? it->second : next++;
                    label[c] = n;
                    out += "=" + std::to_string(n);
                }
            }
        }
        out += "\n";
    }
    return out;
}

TwClip* find(VmTimeline* tl, const std::string& title, int n)
{
    for (VmTrack* tr = tl->upperTrack(); tr; tr = tr->below)
        for (TwClip* c = tr->first; c; c = c->next) {
            TwClipDD* d = TwClipDDOf(c);
            // n goes down only on a title match, since the test before it stops the rest, so n = 1
            // gives the second match from the top track.
            if (d && d->title && d->title->toStdString() == title && n-- == 0) return c;
        }
    return nullptr;
}

VmTrack* track(VmTimeline* tl, const std::string& name)
{
    // The uppermost track wins when two share a name; null when none has it.
    for (VmTrack* tr = tl->upperTrack(); tr; tr = tr->below)
        if (tr->name.toStdString() == name) return tr;
    return nullptr;
}

void setMediaRange(TwClip* c, double earliest, double latest)
{
    c->times[0] = earliest;
    c->times[1] = latest;
}

double mediaIn(TwClip* c) { return c->sourceInT; }

t_TwMedia* makeMedia(const char* name, unsigned flags, double t0, double t2)
{
    // calloc leaves the fields not set below at zero.
    auto* m = static_cast<t_TwMedia*>(std::calloc(1, sizeof(t_TwMedia)));
    std::snprintf(m->fname, sizeof m->fname, "%s", name);
    m->flags = flags;
    m->start = 0;
    m->end = 1000;
    m->t0 = t0;
    m->t2 = t2;
    return m;
}

void selectWithin(VmTimeline* tl, double from, double to)
{
    XoAccessLocker lock;
    for (VmTrack* t = tl->bottom; t; t = t->above)
        for (TwClip* c = t->first; c; c = c->next) {
            // Both ends must lie inside, give or take 1e-5: for 0 to 4, A[0,4) is selected and
            // B[3,5) is not.
            const bool in = c->start + 1e-5 >= from && c->end <= to + 1e-5;
            c->leftSelected = c->rightSelected = in ? 1 : 0;
        }
}

int rowOf(TwTimelineTracks& v, VmTrack* track)
{
    XoAccessLocker lock;
    // Rows count from the scroll offset, with an interval above each track. At offset 0, with an
    // interval of 2, main bands of 20 and a first track 30 high, the first middle is 2 + 10 = 12
    // and the second 2 + 30 + 2 + 10 = 44.
    int y = v.vpos;
    for (VmTrack* t = v.timeline ? v.timeline->upperTrack() : nullptr; t; t = t->below) {
        y += TwTrackEx::interval();
        if (t == track) return y + TwTrackEx(t).mainHeight() / 2;
        y += TwTrackEx(t).height();
    }
    return -1;
}

} // namespace tltest
