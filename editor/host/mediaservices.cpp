// Media-record services (slots 58, 59, 62) and the export through an output format's
// whole-export saver.
#include <cstring>

#include "hostservices.h"
#include "iformat.h"
#include "kernelcall.h"
#include "oformat.h"
#include "twmedia.h"

extern "C" {

static t_TwMedia* myMediaCreate(t_XoHostInfo*) { return TwMediaCreate(0); }

static void myMediaDelete(t_XoHostInfo*, t_TwMedia* media)
{
    if (media) TwMediaDelete(media);
}

static int myMediaGetSet(t_XoHostInfo*, t_TwMedia* media, uint32_t stream, int set, const char* name, char* text,
                         double* number, uint32_t* value)
{
    // The record and the name are checked here; text, number and value go on as they are, null or
    // not.
    if (!media || !name) return 0;
    return TwMediaGetSet(media, stream, set, name, text, number, value);
}

} // extern "C"

void TwInstallMediaServices(XoHostFunctions& f)
{
    f.myMediaCreate = &myMediaCreate;
    f.myMediaDelete = &myMediaDelete;
    f.myMediaGetSet = &myMediaGetSet;
}

using XoVASaverFn = int (*)(t_XoHostInfo*, t_TwMedia*, XoFrameProvider, XoSoundProvider, void*);

int TwPlugOFormat::exportFile(t_XoHostInfo* hi, void* state, char* fileName)
{
    VaVavureComBlock* block = TwHostInfoBlock(hi);
    if (!block) return 0;
    TwPlugOFormat* format = block->outputFormat;
    // The record describing the export lives on the stack, so its address is valid for the saver
    // only until this function returns.
    t_TwMedia media;
    TwMediaInit(&media);
    char text[384];
    std::memset(text, 0, sizeof text);
    // The buffer was zeroed and its last byte is never written, so the text stays terminated; a
    // file name over 383 bytes is cut.
    if (fileName) std::strncpy(text, fileName, sizeof text - 1);
    TwMediaGetSet(&media, 0, 1, "fpath/fname", text, nullptr, nullptr);
    if (format) {
        // strncpy fills the rest with zeros, so nothing of the longer file name remains behind the
        // format's sign.
        std::strncpy(text, format->sign, sizeof text - 1);
        TwMediaGetSet(&media, 0, 1, "format", text, nullptr, nullptr);
    }
    // One variable carries each value in turn, since TwMediaGetSet takes numbers by address; the 1
    // passed before the name selects setting.
    double number = hi->rangeStart;
    TwMediaGetSet(&media, 0, 1, "start", nullptr, &number, nullptr);
    number = hi->rangeEnd;
    TwMediaGetSet(&media, 0, 1, "end", nullptr, &number, nullptr);
    const int video = TwMediaStreamAdd(&media, 1);
    // A negative index means that no stream was added, so its properties are skipped and the
    // export goes on without it. The sound stream below follows the same rule.
    if (video >= 0) {
        number = hi->timebase;
        TwMediaGetSet(&media, unsigned(video), 1, "timebase", nullptr, &number, nullptr);
        number = hi->pixelAspect;
        TwMediaGetSet(&media, unsigned(video), 1, "aspect", nullptr, &number, nullptr);
        unsigned value = hi->width;
        TwMediaGetSet(&media, unsigned(video), 1, "width", nullptr, nullptr, &value);
        value = hi->height;
        TwMediaGetSet(&media, unsigned(video), 1, "height", nullptr, nullptr, &value);
        value = unsigned(hi->fields);
        TwMediaGetSet(&media, unsigned(video), 1, "fields", nullptr, nullptr, &value);
    }
    const int audio = TwMediaStreamAdd(&media, 2);
    if (audio >= 0) {
        // Sound properties go through the whole-number argument, and the start, end, timebase and
        // aspect above through the double one, so the address must be in the matching position.
        unsigned value = hi->audioBits;
        TwMediaGetSet(&media, unsigned(audio), 1, "bitspc", nullptr, nullptr, &value);
        value = hi->audioRate;
        TwMediaGetSet(&media, unsigned(audio), 1, "rate", nullptr, nullptr, &value);
        value = hi->audioChannels;
        TwMediaGetSet(&media, unsigned(audio), 1, "channels", nullptr, nullptr, &value);
    }
    if (format && format->VASaver) {
        // Slots 90 and 92 are empty in every table; the saver gets providers that fail with
        // "Function not available" instead of null addresses.
        XoFrameProvider pictures =
            hi->functions && hi->functions->reserved90 ? hi->functions->reserved90 : &myNotAvailableFrame;
        XoSoundProvider sounds =
            hi->functions && hi->functions->reserved92 ? hi->functions->reserved92 : &myNotAvailableSound;
        // The saver gets the record, both providers and the caller's state, and runs the whole
        // export before it returns. Its own result is not used.
        reinterpret_cast<XoVASaverFn>(format->VASaver)(hi, &media, pictures, sounds, state);
    }
    // Success is judged by the error text of the call's block, so an error already set before this
    // function ran also makes the result 0.
    return block->error.isEmpty() ? 1 : 0;
}
