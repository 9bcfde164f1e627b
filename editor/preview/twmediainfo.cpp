// The few lines of rich text that describe a media record.
#include <algorithm>
#include <cstring>
#include <unistd.h>

#include "iformat.h"
#include "twmedia.h"
#include "twtrimctrl.h"
#include "xoedtime.h"
#include "xopaths.h"

namespace {

// A value of 6 or more falls back to "None" instead of reading past the table.
const char* fieldName(uint32_t fs)
{
    static const char* const names[] = {
        "None", "Upper first", "Lower first", "Deinterlaced Upper", "Deinterlaced Lower", "Deinterlaced Both"};
    return fs < 6 ? names[fs] : names[0];
}

} // namespace

// Returns a single sentence when the file is unnamed, absent or unreadable; otherwise it builds
// lines joined by <br>. Bit 1 of flags adds the duration.
QString TwTrimCtrl::mediaInfo(t_TwMedia* media, int flags)
{
    if (!media) return QStringLiteral("Media file not specified");
    // 1.
    t_TwMedia m;
    // The path is expanded in a local copy, so the caller's record keeps the name it was given.
    TwMediaCopy(&m, media);
    char expanded[XO_PATH_SIZE];
    // Copies as many bytes as fname holds, so expanded must be at least that large.
    if (pathTranslate(m.fname, expanded)) std::memcpy(m.fname, expanded, sizeof m.fname);
    if (!m.fname[0]) return QStringLiteral("Media file not specified");
    // 2.
    char full[XO_PATH_SIZE] = "";
    TwMediaGetSet(&m, 0, 0, "fullfname", full, nullptr, nullptr);
    // Names that begin with this prefix skip both checks on disk.
    if (std::strncmp(full, "twnbtp:", 7) != 0) {
        if (::access(full, F_OK) != 0) return QStringLiteral("Media is offline (file doesn't exist)");
        if (::access(full, R_OK) != 0) return QStringLiteral("Media read access denied");
    }
    // 3.
    int video = -1, audio = -1, meta = -1, geometry = -1;
    // When two streams have the same kind, the later one wins: video streams at 0 and 2 leave
    // video at 2.
    for (int i = 0; i < 4; ++i) {
        switch (m.stream[i].kind) {
            case 1:
                video = i;
                break;
            case 2:
                audio = i;
                break;
            case 8:
                meta = i;
                break;
            case 4:
                geometry = i;
                break;
            default:
                break;
        }
    }
    // 4.
    QString out;
    bool written = false; // anything but the module line
    auto line = [&](const QString& text) {
        if (written) out += QStringLiteral("<br>");
        out += text;
        written = true;
    };
    // The module line ends with its own break and leaves written false, so the first line after it
    // adds no second one.
    if (TwPlugIFormat* f = TwMediaFormat(&m)) {
        QString name = f->name;
        // Without any separator cut is -1, and mid(0) keeps the whole name.
        const int cut = int(std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))));
        out += QStringLiteral("Importing module: ") + name.mid(cut + 1) + QStringLiteral("<br>");
    }
    auto items = [](QString head, const QStringList& parts) {
        for (int i = 0; i < parts.size(); ++i) head += (i ? QStringLiteral(", ") : QString()) + parts[i];
        return head;
    };
    if (video >= 0) {
        const t_TwMediaStream& s = m.stream[video];
        QStringList parts;
        if (s.width) parts << QString::asprintf("%d x %d", int(s.width), int(s.height));
        if (s.depth) parts << QString::asprintf("%d bits", int(s.depth));
        // A record whose start equals its end is a still frame, for which a rate would mean
        // nothing.
        if (s.u.timebase != 0 && m.start != m.end) parts << QString::asprintf("%.2f fps", s.u.timebase);
        parts << QStringLiteral("Fields: ") + QString::fromLatin1(fieldName(s.fields));
        line(items(m.start == m.end ? QStringLiteral("Still frame ") : QStringLiteral("Video "), parts));
    }
    if (audio >= 0) {
        const t_TwMediaStream& s = m.stream[audio];
        QStringList parts;
        if (s.u.audio.channels)
            parts << QString::asprintf("%d channel%s", int(s.u.audio.channels), s.u.audio.channels > 1 ? "s" : "");
        if (s.u.audio.bits) parts << QString::asprintf("%d bits", int(s.u.audio.bits));
        // In an audio stream the width field carries the sample rate.
        if (s.width) parts << QString::asprintf("%d Hz", int(s.width));
        // The extra zero byte terminates a codec name that fills its whole field.
        char codec[sizeof s.codec + 1] = {};
        std::memcpy(codec, s.codec, sizeof s.codec);
        if (codec[0]) parts << QStringLiteral("Audio codec: ") + QString::fromLocal8Bit(codec);
        line(items(QStringLiteral("Audio "), parts));
    }
    if (meta >= 0) line(QStringLiteral("Meta file"));
    if (geometry >= 0) line(QStringLiteral("Geometry file"));
    // A positive time span or differing sequence numbers are enough for a duration. Numbered
    // sequences count both ends, so frames 10 to 19 give 19 - 10 + 1 = 10 frames. Other media show
    // time, with the video stream's rate when it has one and with a rate of 0 otherwise.
    if ((flags & 1) && (m.t2 - m.t0 > 0 || m.sqto != m.sqfrom)) {
        QString value;
        if (m.digits)
            value = QString::number(qint64(m.sqto) - qint64(m.sqfrom) + 1) + QStringLiteral(" frames");
        else if (video >= 0 && m.stream[video].u.timebase != 0)
            value = XoEdtime::timeText(m.t2 - m.t0, m.stream[video].u.timebase, XoTimeStyle(1));
        else
            value = XoEdtime::timeText(m.t2 - m.t0, 0, XoTimeStyle(2));
        line(QStringLiteral("Duration: ") + value);
    }
    return out;
}
