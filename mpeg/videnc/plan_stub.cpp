// Stand-in for GOP planning and rate control until they are built: every frame
// becomes an I picture at the instance's fixed quantiser, coded as soon as it
// arrives. The eight operations have the planner's signatures so the real
// planner replaces this table and nothing else.
#include "videnc_run.h"

namespace videnc {

namespace {

void stubIntake(videoEncoder* enc, int queueIndex)
{
    videoRun* r = enc->run;
    if (videoFrameSlot* s = r->queue[queueIndex].load())
        r->planState[s->display % kPlanEntries] = 1;
}

int stubDecide(videoEncoder* enc, int, int flush, int* type, int* entry)
{
    videoRun* r = enc->run;
    if (flush)
        return -1; // nothing is ever held
    *type = 1;
    const videoFrameSlot* s = r->queue[qIndex(r->qRead - 1)].load();
    *entry = s ? s->display % kPlanEntries : 0;
    return 0;
}

uint32_t stubFrameFlags(videoEncoder*, int)
{
    return 0;
}

int stubSceneMark(videoEncoder*, int)
{
    return 0;
}

int stubReconsider(videoEncoder*, int, int, const int*)
{
    return 0;
}

double stubTargetBits(videoEncoder* enc, int, int)
{
    const double fps = enc->cfg.fps > 0 ? enc->cfg.fps : 25.0;
    const double rate = enc->cfg.targetRate ? enc->cfg.targetRate : enc->cfg.maxRate;
    return rate / fps;
}

void stubPictureDone(videoEncoder*, int) {}

} // namespace

void videoPlanRelease(videoEncoder* enc, int e)
{
    videoRun* r = enc->run;
    for (int i = ((e - r->H - 1) % kPlanEntries + kPlanEntries) % kPlanEntries; r->planState[i] != 0;
         i = (i + kPlanEntries - 1) % kPlanEntries)
        r->planState[i] = 0;
}

void videoInstallStubPlanner(videoEncoder* enc)
{
    enc->run->ops = videoPlanOps{stubIntake,     stubDecide,     stubFrameFlags,  stubSceneMark,
                                 stubReconsider, stubTargetBits, stubPictureDone, videoPlanRelease};
}

} // namespace videnc
