// Test tool: "text" reads lines of time, base and style and prints each text between bars;
// "marks FILE" writes a fixed marker list.
#include <cstdio>
#include <cstring>

#include "twtlmarks.h"
#include "xotimetext.h"

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "text") == 0) {
        double t, base;
        int style;
        while (std::scanf("%lf %lf %d", &t, &base, &style) == 3)
            std::printf("|%s|\n", XoTimeText::timeText(t, base, XoTimeStyle(style)).toUtf8().constData());
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "marks") == 0) {
        TwtlMarks l;
        l.add(7, 12.5, QStringLiteral("Intro"));
        l.add(3, 0, QString());
        l.add(0xFFFFFFFFu, 3600.04, QString::fromUtf8("Sz\xc3\xa9ne \xe2\x98\xba"));
        l.add(8, 12.5, QString(300, QChar('x')));
        FILE* f = std::fopen(argv[2], "wb");
        if (!f) return 2;
        const int ok = l.save(f, nullptr);
        return std::fclose(f) == 0 && ok ? 0 : 1;
    }
    return 2;
}
