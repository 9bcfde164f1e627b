// Writes a project file through the timelines window for the record walker: argv[1] the file.
// Prints what the walker should find.
#include <QApplication>
#include <cstdio>

#include "cnumbers.h"
#include "tlnotation.h"
#include "twproject.h"
#include "twstorydlg.h"
#include "twtimelinewindow.h"
#include "xoaccess.h"
#include "xohistory.h"

using namespace tltest;

// Builds a small project with two timelines, gives the first window distinctive state, saves to
// argv[1] and prints the values a reader should find. Returns 0 once saved, 1 if saving fails, 2
// without an argument or when build reports an error.
int main(int argc, char** argv)
{
    if (argc < 2) return 2;
    QApplication app(argc, argv);
    vmUseCNumbers();
    int rc = 1;
    {
        World w;
        if (!build(w, "V1: A[0,4) B[4,8)\nA1: a[0,4)\n").empty()) return 2;
        {
            XoAccessLocker lock;
            w.project->addTimeline(nullptr);
        }
        Vmprj = w.project;
        TwStoryDlg dlg;
        dlg.replace(w.project);
        TwTimelineWindow* tw = dlg.firstWindow();
        tw->SetSelSegment(1, 5);
        tw->SetVTimeSegment(0, 12.5);
        tw->setCurrentTime(0.12);
        tw->setBackgroundRendering(true);
        tw->next->setBackgroundRendering(false); // on by default
        w.timeline->marks.add(3, 1.0, "m3");
        w.timeline->marks.add(7, 2.0, "m7");
        if (dlg.savefilename(QString::fromLocal8Bit(argv[1]))) {
            // Literals, not read back: change them together with the setters above. "markers 2 0"
            // means m3 and m7 on the first timeline, none on the added one.
            std::printf("timelines 2\nsel 1 5\nvis 0 12.5\ncur 0.12\nbg 1 0\nmarkers 2 0\n");
            rc = 0;
        }
        // Vmprj is cleared before the block ends, so dlg and then w are destroyed with it null.
        w.project = Vmprj;
        Vmprj = nullptr;
    }
    return rc;
}
