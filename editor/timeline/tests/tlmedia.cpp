/*
 * Picks the plug-in effect that takes a media file and makes an unplaced clip of it, and has
 * ffmpeg write DV files for tests. The effects come from the global effect list, so loadPlugins
 * has to run before clipOfFile, which otherwise meets no effect that belongs to a module and
 * returns null. The media record lives only for the length of the clipOfFile call.
 */
#include "tlmedia.h"

#include <QDir>
#include <cstdio>

#include "effect.h"
#include "ffjudge.h"
#include "iformat.h"
#include "kernelcall.h"
#include "plugmodule.h"
#include "twclip.h"
#include "twmedia.h"
#include "vavavure.h"
#include "xoaccess.h"

namespace tltest {

namespace {
bool hasVideo(const TwEffect* e) { return e && (e->RenderVideoFunction || e->RenderVideoFunctionRT || e->MakeVideoUMP); }
bool hasAudio(const TwEffect* e) { return e && (e->RenderAudioFunction || e->MakeAudioUMP); }
using InitByMediaFn = int (*)(t_XoHostInfo*, t_TwMedia*);
} // namespace

void loadPlugins()
{
    // The static initialiser runs on the first call alone, so later calls make no second kernel
    // and load nothing twice.
    static const bool done = [] {
        static VaVavure* kernel = new VaVavure(5507, "Velmira", "Velmira 5.5.7", "vmedit", "/opt/vm/vmedit", "/tmp");
        (void)kernel;
        TwPlugModule::loadPlugins(QDir(QStringLiteral(VM_BIN_DIR "/libraries")), nullptr);
        return true;
    }();
    (void)done;
}

TwClip* clipOfFile(const std::string& file, bool audio)
{
    t_TwMedia* media = TwMediaCreate(0);
    if (!media) return nullptr;
    TwMediaGetSet(media, 0, 1, "fullfname", const_cast<char*>(file.c_str()), nullptr, nullptr);
    TwPlugIFormat::findByMedia(nullptr, media, false);
    TwClip* clip = nullptr;
    {
        XoAccessLocker lock;
        TwEffect* chosen = nullptr;
        // The first effect in list order whose Probe accepts the media wins; the later ones are
        // not asked.
        for (TwEffect* e = TwEffect::llist; e && !chosen; e = e->next) {
            // Plug-in effects only (the fixture's own take any media), of one kind.
            if (!e->module || !e->Probe || hasVideo(e) == audio || hasAudio(e) != audio) continue;
            VaVavureCall call;
            if (e->Probe(call.hi(), media)) chosen = e;
        }
        if (chosen) clip = new TwClip(chosen);
        if (clip) {
            VaVavureCall call(clip);
            if (chosen->InitByMedia) reinterpret_cast<InitByMediaFn>(chosen->InitByMedia)(call.hi(), media);
            double a = 0, b = 0, c = 0, d = 0;
            // Mode 0 reads the limits and the used part; a and d are the outer two, so the clip
            // spans the whole media.
            if (chosen->Trim && reinterpret_cast<TwTrimFn>(chosen->Trim)(call.hi(), 0, &a, &b, &c, &d))
                clip->ResizeAndTrim(a, d, 0);
        }
    }
    TwMediaDelete(media);
    return clip;
}

bool makeDvFile(const std::string& path, double seconds, double toneSeconds, std::string* error)
{
    char video[96], audio[160];
    std::snprintf(video, sizeof video, "testsrc=size=720x576:rate=25:duration=%g,gblur=sigma=24", seconds);
    // The commas inside the expression are escaped because a bare one would end the filter in
    // ffmpeg's graph syntax.
    std::snprintf(audio, sizeof audio, "aevalsrc=if(lt(t\\,%g)\\,0.5*sin(2*PI*50*t)\\,0):s=48000:d=%g:c=stereo",
                  toneSeconds, seconds);
    const vmtest::CommandResult r =
        vmtest::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", video, "-f", "lavfi", "-i", audio, "-c:v",
                     "dvvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-ar", "48000", "-ac", "2", path},
                    true);
    if (error) *error = r.output;
    return r.status == 0;
}

} // namespace tltest
