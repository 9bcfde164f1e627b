// Input format choice and the clip made for a media record, with the choosers answered.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTreeWidget>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "effect.h"
#include "iformat.h"
#include "kernelcall.h"
#include "twclip.h"
#include "twclipmaker.h"
#include "twmedia.h"
#include "xoaccess.h"
#include "xochoosers.h"

namespace {
int probeYes(t_XoHostInfo*, t_TwMedia*) { return 1; }
int probeNo(t_XoHostInfo*, t_TwMedia*) { return 0; }
int render(t_XoHostInfo*) { return 1; }
// Counts only those calls that carry a clip, so a count of 1 also shows that the host info was
// bound to the clip before InitByMedia ran.
int g_inits = 0;
int initByMedia(t_XoHostInfo* hi, t_TwMedia*)
{
    VaVavureComBlock* b = TwHostInfoBlock(hi);
    if (b && b->clip) ++g_inits;
    return 1;
}

// Owns the plug-ins a test registers. They are held by pointer, so the raw pointers handed out
// stay valid while the vectors grow.
struct Registry {
    std::vector<std::unique_ptr<TwEffect>> effects;
    std::vector<std::unique_ptr<TwPlugIFormat>> formats;
    TwEffect* effect(const char* name, bool video, bool audio, XoProbeFn probe, bool init = true)
    {
        auto e = std::make_unique<TwEffect>(QString::fromLatin1(name), name, 1, nullptr);
        e->hasCode = true;
        // The clip maker only checks these entries for null, so one dummy function can stand for
        // each of them.
        if (video) e->RenderVideoFunction = reinterpret_cast<void*>(&render);
        if (audio) e->MakeAudioUMP = reinterpret_cast<void*>(&render);
        e->Probe = probe;
        if (init) e->InitByMedia = reinterpret_cast<void*>(&initByMedia);
        e->addList(nullptr);
        effects.push_back(std::move(e));
        return effects.back().get();
    }
    TwPlugIFormat* format(const char* name, const char* exts)
    {
        formats.push_back(std::make_unique<TwPlugIFormat>(QString::fromLatin1(name), name, 1, nullptr));
        formats.back()->setFileExts(exts);
        return formats.back().get();
    }
};

t_TwMedia* media(const char* fname)
{
    // One shared record: each call wipes it, including a format chosen earlier, so a test has to
    // check a record before it asks for the next one.
    static t_TwMedia m;
    std::memset(&m, 0, sizeof m);
    std::snprintf(m.fname, sizeof m.fname, "%s", fname);
    m.flags = 8;
    return &m;
}

// Answers the chooser with the row of the given text (none: cancel); notes every row's text
// with its number, in the list's own order.
struct Answer {
    QString pick;
    QStringList seen;
    int calls = 0;
    // The last chooser's parent, caption, list title and prompt.
    QWidget* parent = nullptr;
    QStringList face;
    TwChooserRunner old;
    explicit Answer(QString p) : pick(std::move(p))
    {
        // The runner captures this object, which therefore has to stay in place until its
        // destructor puts the old runner back.
        old = TwSetChooserRunner([this](XoChooseListDlg* d) {
            ++calls;
            seen.clear();
            QTreeWidget* l = d->list();
            parent = d->parentWidget();
            const QLabel* prompt = d->findChild<QLabel*>();
            face = QStringList{d->windowTitle(), l->headerItem()->text(0), prompt ? prompt->text() : QString()};
            XoCLitem* chosen = nullptr;
            for (int i = 0; i < l->topLevelItemCount(); ++i) {
                auto* it = static_cast<XoCLitem*>(l->topLevelItem(i));
                seen << it->text(0) + QStringLiteral("#") + QString::number(it->number);
                if (it->text(0) == pick) chosen = it;
            }
            // Sorted by text so that the expectations do not depend on the order of the rows on
            // screen; the number after the # still shows the order in which they were listed.
            seen.sort();
            // Answers in both ways a caller may read: setMediaFormat takes the pointer from the
            // signal, TwClipMakeByMedia the returned number. Without a matching row they are null
            // and -1, which count as a cancel.
            emit d->selected(chosen ? chosen->user : nullptr);
            return chosen ? chosen->number : -1;
        });
    }
    ~Answer() { TwSetChooserRunner(std::move(old)); }
};
} // namespace

// Four of the seven effects drop out: one refuses, one has no probe, one is hidden and one has no
// code. Walking from the newest, Video C becomes 0, Audio B 1 and Video A 2.
TEST(ClipMaker, ListsOnlyAcceptingShownPluginEffectsOfTheKinds)
{
    Registry r;
    r.effect("Video A", true, false, &probeYes);
    r.effect("Audio B", false, true, &probeYes);
    r.effect("Video refuses", true, false, &probeNo);
    r.effect("No probe", true, false, nullptr);
    TwEffect* hidden = r.effect("Hidden", true, false, &probeYes);
    hidden->visible = false;
    TwEffect* builtin = r.effect("Builtin", true, true, &probeYes);
    builtin->hasCode = false;
    TwEffect* third = r.effect("Video C", true, true, &probeYes);

    Answer a(QStringLiteral("Video A")); // the third listed
    XoAccessLocker lock;
    g_inits = 0;
    QWidget owner;
    TwClip* c = TwClipMakeByMedia(media("/m/x.dat"), &owner, 3);
    // Numbered in the registry's order, newest first.
    EXPECT_EQ(a.seen, (QStringList{"Audio B#1", "Video A#2", "Video C#0"}));
    EXPECT_EQ(a.parent, &owner);
    EXPECT_EQ(a.face, (QStringList{"Effect to create", "Effects",
                                   "<p>Select Effect type you wand to create to process/hold this media"}));
    ASSERT_NE(c, nullptr);
    // Row number 2 has to lead back to the effect registered first, which shows that numbers index
    // the accepted effects and not the whole registry.
    EXPECT_EQ(c->effect, r.effects[0].get());
    EXPECT_EQ(g_inits, 1);
    delete c;

    // Video C has a video and an audio entry, so it is still listed when only video effects are
    // asked for; its number 0 must not be taken for a cancel.
    a.pick = QStringLiteral("Video C");
    c = TwClipMakeByMedia(media("/m/x.dat"), nullptr, 1);
    EXPECT_EQ(a.seen, (QStringList{"Video A#1", "Video C#0"})); // never the audio-only one
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->effect, third);
    delete c;

    // An empty pick matches no row, so the chooser answers -1 and no clip is made.
    a.pick.clear();
    EXPECT_EQ(TwClipMakeByMedia(media("/m/x.dat"), nullptr, 3), nullptr);
    EXPECT_EQ(a.calls, 3);
}

TEST(ClipMaker, OneAcceptingEffectNeedsNoChooser)
{
    Registry r;
    r.effect("Video only", true, false, &probeYes, false);
    r.effect("Audio only", false, true, &probeNo);
    // This answer would cancel any chooser, so getting a clip below already means that none was
    // run.
    Answer a(QString{});
    XoAccessLocker lock;
    g_inits = 0;
    TwClip* c = TwClipMakeByMedia(media("/m/x.dat"), nullptr, 3);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(a.calls, 0);
    EXPECT_EQ(g_inits, 0); // no InitByMedia: the clip as made
    delete c;
    // Only the audio effect fits kind 2 and its probe refuses, so the list stays empty and null
    // comes back without a question.
    EXPECT_EQ(TwClipMakeByMedia(media("/m/x.dat"), nullptr, 2), nullptr);
}

// Two formats name the extension in different case and with different separators, and both must be
// offered for "clip.AVI"; the stills format must not.
TEST(ClipMaker, InputFormatChooser)
{
    Registry r;
    r.format("Input formats/DV AVI Type 2", "avi,dv");
    r.format("Other\\Win AVI", "AVI mov");
    r.format("Input formats/Stills", "png");
    Answer a(QStringLiteral("Win AVI"));
    EXPECT_FALSE(setMediaFormat(media("/m/noext"), nullptr));
    EXPECT_EQ(a.calls, 0);
    t_TwMedia* m = media("/m/clip.AVI");
    QWidget owner;
    EXPECT_TRUE(setMediaFormat(m, &owner));
    EXPECT_EQ(a.seen, (QStringList{"DV AVI Type 2#0", "Win AVI#0"})); // cut after the last slash
    EXPECT_EQ(a.parent, &owner);
    EXPECT_EQ(a.face, (QStringList{"Select Input Format", "Module",
                                   "Media file <b>/m/clip.AVI</b><br><p>Select Input Format module you want this "
                                   "file to be importing with."}));
    // Both rows carry number 0, so only the pointer sent with the signal can have led to the
    // second format. Checked before the shared record is filled anew below.
    EXPECT_EQ(TwMediaFormat(m), r.formats[1].get());
    a.pick.clear();
    EXPECT_FALSE(setMediaFormat(media("/m/clip.xyz"), nullptr)); // the chooser runs with no rows
    EXPECT_EQ(a.calls, 2);
    EXPECT_TRUE(a.seen.isEmpty());
}

// Each of the entries that make an effect a video or an audio effect is enough on its own.
TEST(ClipMaker, KindsByEachEntry)
{
    Registry r;
    // Registered with neither entry, then given a single one by hand, so that entry alone decides
    // whether the effect is listed.
    TwEffect* rt = r.effect("RT video", false, false, &probeYes);
    rt->RenderVideoFunctionRT = reinterpret_cast<void*>(&render);
    TwEffect* ump = r.effect("UMP video", false, false, &probeYes);
    ump->MakeVideoUMP = reinterpret_cast<void*>(&render);
    TwEffect* audio = r.effect("Render audio", false, false, &probeYes);
    audio->RenderAudioFunction = reinterpret_cast<void*>(&render);
    // Its probe accepts, but without a render or UMP entry it belongs to no kind and must not show
    // up in either list.
    r.effect("Neither", false, false, &probeYes);
    Answer a(QStringLiteral("UMP video"));
    XoAccessLocker lock;
    // With kinds 1 the walk from the newest passes over the audio effect, so UMP video is 0 and RT
    // video 1; with kinds 3 Render audio takes 0 and moves them to 1 and 2.
    struct Case {
        unsigned kinds;
        QStringList listed;
    } cases[] = {
        // numbered in the registry's order, newest first
        {1, {"RT video#1", "UMP video#0"}},
        {3, {"RT video#2", "Render audio#0", "UMP video#1"}},
    };
    for (const Case& c : cases) {
        // Emptied so that a run without a chooser cannot pass with the rows of the case before.
        a.seen.clear();
        delete TwClipMakeByMedia(media("/m/x.dat"), nullptr, c.kinds);
        EXPECT_EQ(a.seen, c.listed) << c.kinds;
    }
    TwClip* clip = TwClipMakeByMedia(media("/m/x.dat"), nullptr, 2); // the one audio effect, no chooser
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->effect, audio);
    delete clip;
}
