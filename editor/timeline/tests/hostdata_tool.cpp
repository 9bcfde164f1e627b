// Writes host data records and a project carrying them into a folder, with a JSON line per file
// of the values it set; hostdata_check.py reads the files from the record tables.
#include <QApplication>
#include <cstdio>
#include <string>

#include "cnumbers.h"
#include "tlnotation.h"
#include "twclip.h"
#include "twclipdd.h"
#include "twhostdata.h"
#include "twproject.h"
#include "xoaccess.h"

using namespace tltest;

namespace {
// Succeeds only when save returns exactly 1 and the close succeeds too; a failed save still leaves
// the opened file on disk.
template <class Save>
bool writeFile(const std::string& path, Save save)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = save(f) == 1;
    // Closing comes first in the test so that the file is closed even after a failed save;
    // buffered data may only fail to reach the disk here.
    return std::fclose(f) == 0 && ok;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    vmUseCNumbers();
    if (argc < 2) return 2;
    const std::string dir = argv[1];
    World w;
    // An empty string from build means success. A and B overlap over [3.5, 4.5), the span of t,
    // whose cut is at 4.25.
    if (!build(w, "V1: A[0,4.5)=1 ~t[3.5,4.5)^4.25 B[3.5,8)\nV2:\nA1: a[0,4.5)=1\n").empty()) return 3;
    XoAccessLocker lock;
    VmTrack* v1 = track(w.timeline, "V1");
    VmTrack* a1 = track(w.timeline, "A1");
    // Only A1 gets these values; V1 keeps what build gave it, so the two track files differ.
    TwTrackDDOf(a1)->mainBandHeight = 40;
    TwTrackDDOf(a1)->windowRect = QRect(-3, 7, 120, 60);
    TwTrackDDOf(a1)->windowFlag = -1;
    TwClip* A = find(w.timeline, "A");
    TwClip* B = find(w.timeline, "B");
    delete TwClipDDOf(B)->title;
    // Cleared after the delete because the saves below still use B's record.
    TwClipDDOf(B)->title = nullptr;
    TwClipDDOf(B)->iconMode = 0x84;
    // The chain stops at the first failure, leaving the later files unwritten.
    bool ok = writeFile(dir + "/track_auto.bin", [&](FILE* f) { return TwTrackHostInfoSave(v1, f); }) &&
              writeFile(dir + "/track_h40.bin", [&](FILE* f) { return TwTrackHostInfoSave(a1, f); }) &&
              writeFile(dir + "/clip_plain.bin", [&](FILE* f) { return TwClipHostInfoSave(B, f); }) &&
              writeFile(dir + "/clip_title.bin", [&](FILE* f) { return TwClipHostInfoSave(A, f); }) &&
              writeFile(dir + "/tracks.bin", [&](FILE* f) { return TwTracksHostInfoSave(w.timeline, f); });
    QString err;
    ok = ok && writeFile(dir + "/project.bin", [&](FILE* f) { return w.project->save(f, &err); });
    if (!ok) return 4;
    // The literals repeat values set above and must change with them; the link id and icon modes
    // are read from the live objects.
    std::printf(
        "{\"A\": {\"start\": 0, \"title\": \"A\", \"link\": %u, \"icon\": %d},"
        " \"B\": {\"start\": 3.5, \"icon\": %d},"
        " \"t\": {\"cut\": 4.25},"
        " \"A1\": {\"height\": 40, \"rect\": [-3, 7, 120, 60], \"flag\": -1},"
        " \"tracks\": [\"V1\", \"V2\", \"A1\"]}\n",
        find(w.timeline, "a")->id, TwClipDDOf(A)->iconMode, TwClipDDOf(B)->iconMode);
    return 0;
}
