/*
 * Checks media records from creation to disk and back, mostly through the functions of twmedia.h.
 * Text and numbers go in and out by property name, and a file name with a bracketed range turns a
 * record into a numbered sequence. The probing tests register formats of their own, count how
 * often they are asked and look at what the search leaves in the record. The record tests build
 * the expected bytes by hand, compare them with what is saved, then load whole, cut and damaged
 * records from a plain file and from memory.
 */
#include "twmedia.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "iformat.h"
#include "xolog.h"
#include "xorecord.h"

namespace {

// Reads a text property of stream 0 and expects the name to be known. The integer pointer is
// handed through as an input too: for "fullfname" of a sequence it carries the frame whose file
// name is wanted.
std::string getText(t_TwMedia* m, const char* name, unsigned* integer = nullptr)
{
    char buf[400] = {};
    EXPECT_EQ(TwMediaGetSet(m, 0, 0, name, buf, nullptr, integer), 1) << name;
    return buf;
}

} // namespace

// The argument of TwMediaCreate is a mask of stream kinds: 3 is 1 + 2 and gives two streams.
// Adding a stream returns its slot index, so the third one comes back as 2.
TEST(TwMedia, CreateAndStreams)
{
    t_TwMedia* m = TwMediaCreate(3);
    EXPECT_EQ(m->streams, 2u);
    EXPECT_EQ(m->flags, 3u);
    EXPECT_EQ(m->stream[0].kind, 1u);
    EXPECT_EQ(m->stream[1].kind, 2u);
    EXPECT_EQ(TwMediaStreamGet(m, 2), 1);
    EXPECT_EQ(TwMediaStreamAdd(m, 4), 2);
    EXPECT_EQ(TwMediaStreamAdd(m, 16), 3);
    // Kinds 1, 2, 4 and 16 already hold the four slots, so a fifth stream gets -1 instead of an
    // index.
    EXPECT_EQ(TwMediaStreamAdd(m, 8), -1);
    TwMediaDelete(m);
    // 12 is 8 + 4, and kind 8 comes first: slot order does not simply follow the value of the
    // bits, so code must look a stream up by kind instead of assuming its place.
    m = TwMediaCreate(12);
    EXPECT_EQ(m->stream[0].kind, 8u);
    EXPECT_EQ(m->stream[1].kind, 4u);
    TwMediaDelete(m);
}

// The record keeps the file name without a number, and the range apart from it in sqfrom, sqto and
// digits. Names of single frames and the bracketed template are put together again on each
// request.
TEST(TwMedia, SequenceTemplatesAndNames)
{
    t_TwMedia* m = TwMediaCreate(1);
    // Both numbers have four characters, which gives digits = 4. The range gives sqfrom = 1 and
    // sqto = 100, and the current frame starts at the first one.
    char text[400] = "/d/pic[0001,0100].tga";
    ASSERT_EQ(TwMediaGetSet(m, 0, 1, "fullfname", text, nullptr, nullptr), 1);
    EXPECT_STREQ(m->fname, "/d/pic.tga");
    EXPECT_EQ(m->digits, 4u);
    EXPECT_EQ(m->sqfrom, 1u);
    EXPECT_EQ(m->sqcurrent, 1u);
    EXPECT_EQ(m->sqto, 100u);
    EXPECT_EQ(getText(m, "fullfname"), "/d/pic0001.tga");
    // Frame 250 lies beyond the last one, so the name is built for frame 100, padded to four
    // digits.
    unsigned frame = 250;
    EXPECT_EQ(getText(m, "fullfname", &frame), "/d/pic0100.tga");
    EXPECT_EQ(getText(m, "sqname"), "pic[0001,0100]");
    EXPECT_EQ(getText(m, "sqname.fext"), "pic[0001,0100].tga");
    EXPECT_EQ(getText(m, "fpath"), "/d");
    EXPECT_EQ(getText(m, "fext"), "tga");

    // Setting the frame rate recomputes the times from the frame numbers: 100 frames at 25 a
    // second end at 4.0, and current frame 51 is 50 frames after the first, so t1 is 50 / 25 =
    // 2.0.
    double tb = 25;
    m->sqcurrent = 51;
    ASSERT_EQ(TwMediaGetSet(m, 0, 1, "timebase", nullptr, &tb, nullptr), 1);
    EXPECT_DOUBLE_EQ(m->end, 4.0);
    EXPECT_DOUBLE_EQ(m->t1, 2.0);

    t_TwMedia* p = TwMediaCreate(1);
    // Numbers of different widths, 1 and 100, make no template: the brackets stay part of an
    // ordinary file name and digits stays 0.
    char plain[400] = "/d/pic[1,100].tga";
    TwMediaGetSet(p, 0, 1, "fullfname", plain, nullptr, nullptr);
    EXPECT_STREQ(p->fname, "/d/pic[1,100].tga");
    EXPECT_EQ(p->digits, 0u);
    char empty[4] = "";
    EXPECT_EQ(TwMediaGetSet(p, 0, 1, "fullfname", empty, nullptr, nullptr), 0);
    // Setting "fname" replaces the base name alone; the extension of the earlier name stays, so
    // "clip" reads back as "clip.tga".
    char name[400] = "clip";
    ASSERT_EQ(TwMediaGetSet(p, 0, 1, "fname", name, nullptr, nullptr), 1);
    EXPECT_EQ(getText(p, "fname.fext"), "clip.tga");
    TwMediaDelete(p);
    TwMediaDelete(m);
}

// Covers properties that are numbers, the record's comparison, and what a mere read may change in
// the record.
TEST(TwMedia, IntegerPropertiesAndCompare)
{
    t_TwMedia* m = TwMediaCreate(2);
    // "bitspc" and "bps" are two views of one field, in bits and in bytes: 16 bits read as 2
    // bytes, and setting 3 bytes stores 24 bits. Property names match in either letter case.
    unsigned v = 16;
    ASSERT_EQ(TwMediaGetSet(m, 0, 1, "bitspc", nullptr, nullptr, &v), 1);
    v = 0;
    TwMediaGetSet(m, 0, 0, "BPS", nullptr, nullptr, &v);
    EXPECT_EQ(v, 2u);
    v = 3;
    TwMediaGetSet(m, 0, 1, "bps", nullptr, nullptr, &v);
    EXPECT_EQ(m->stream[0].u.audio.bits, 24u);
    // The stream count cannot be set by name; the call returns 0, as it does for a name it doesn't
    // know.
    v = 7;
    EXPECT_EQ(TwMediaGetSet(m, 0, 1, "streams", nullptr, nullptr, &v), 0);
    // These two give the index of the first stream of a kind. With one audio stream that is 0 for
    // audio, and -1 for video, which arrives through an unsigned and has to be cast back before it
    // is compared.
    v = 0;
    TwMediaGetSet(m, 0, 0, "audiostream", nullptr, nullptr, &v);
    EXPECT_EQ(v, 0u);
    TwMediaGetSet(m, 0, 0, "videostream", nullptr, nullptr, &v);
    EXPECT_EQ(int(v), -1);
    // A marker in the reserved bytes shows when they are cleared: an unknown name leaves them as
    // they are, while a known one zeroes the first byte even when the property is only read.
    m->reserved[0] = 'x';
    EXPECT_EQ(TwMediaGetSet(m, 0, 0, "nosuch", nullptr, nullptr, &v), 0);
    EXPECT_EQ(m->reserved[0], 'x');
    TwMediaGetSet(m, 0, 0, "flags", nullptr, nullptr, &v);
    EXPECT_EQ(m->reserved[0], 0);

    t_TwMedia* a = TwMediaCreate(1);
    t_TwMedia* b = TwMediaCreate(1);
    // File names compare without regard to letter case, and 0 means equal. A difference in digits
    // alone is enough to make the records unequal.
    std::strcpy(a->fname, "A.AVI");
    std::strcpy(b->fname, "a.avi");
    EXPECT_EQ(TwMediaCompare(a, b), 0);
    b->digits = 2;
    EXPECT_EQ(TwMediaCompare(a, b), 1);
    TwMediaDelete(a);
    TwMediaDelete(b);
    TwMediaDelete(m);
}

// Goes through the answers in turn: no name, a name with the "twnbtp:" prefix that counts as on
// line with no such file on disk, and a path that doesn't exist. The message pointer may be null.
TEST(TwMedia, OnlineChecks)
{
    t_TwMedia* m = TwMediaCreate(1);
    QString why;
    EXPECT_EQ(TwMediaIsOnline(m, &why), 0);
    EXPECT_EQ(why, "Media is not defined (no file name specified)");
    std::strcpy(m->fname, "twnbtp:timeline 1");
    EXPECT_EQ(TwMediaIsOnline(m, nullptr), 1);
    std::strcpy(m->fname, "/nonexistent/dir/clip.avi");
    EXPECT_EQ(TwMediaIsOnline(m, &why), 0);
    EXPECT_EQ(why, "Media is offline (file doesn't exist)");
    EXPECT_EQ(TwMediaIsUptodate(m), 0);
    TwMediaDelete(m);
}

// Saves a record, loads it back, then changes bytes in the file to see how the loader treats a
// header of the wrong size and a wrong stream count.
TEST(TwMedia, RecordRoundTripAndShortHeader)
{
    t_TwMedia* m = TwMediaCreate(3);
    std::strcpy(m->fname, "<homedir>/a.dv");
    std::strcpy(m->spare, "spare");
    std::strcpy(m->stream[0].codec, "dvvideo");
    m->stream[0].u.timebase = 25;
    m->stream[0].width = 720;
    m->stream[1].u.audio.channels = 2;
    m->end = 12.5;
    m->digits = 0;
    FILE* f = tmpfile();
    // With a null file the save only measures and returns the size in bytes; with a file it
    // returns 1. The position after writing has to equal the measured size.
    const int size = TwMediaSave(nullptr, m);
    ASSERT_EQ(TwMediaSave(f, m), 1);
    EXPECT_EQ(ftell(f), size);
    rewind(f);
    t_TwMedia* back = TwMediaLoad(f, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->fname, m->fname);
    EXPECT_STREQ(back->spare, "spare");
    EXPECT_STREQ(back->stream[0].codec, "dvvideo");
    EXPECT_EQ(back->stream[0].width, 720u);
    EXPECT_EQ(back->stream[1].u.audio.channels, 2u);
    EXPECT_EQ(back->streams, 2u);
    EXPECT_DOUBLE_EQ(back->end, 12.5);
    // Records whose header says 6 are read by their fields.
    fseek(f, 2, SEEK_SET);
    // The size sits at offset 2, behind the two-byte type. The value 6 covers the header alone,
    // and the loader must still read the fields that follow.
    uint32_t six = 6;
    fwrite(&six, 4, 1, f);
    rewind(f);
    t_TwMedia again;
    ASSERT_EQ(TwMediaLoad(f, &again), &again);
    EXPECT_STREQ(again.stream[0].codec, "dvvideo");
    fclose(f);

    // A damaged stream count cannot run past the four slots; a cut record fails.
    f = tmpfile();
    TwMediaSave(f, m);
    long total = ftell(f);
    // Finds the stream count: the 6-byte header, the name, one 4-byte word, the spare text, the
    // format, then 20 bytes for the five words before the count (two created words, two file
    // times, flags).
    fseek(f, 6 + XoStringSize(m->fname) + 4 + XoStringSize(m->spare) + XoStringSize(m->format) + 20, SEEK_SET);
    uint32_t many = 1000;
    fwrite(&many, 4, 1, f);
    rewind(f);
    // Only two streams follow: reading at most four slots, it runs out of record and fails.
    EXPECT_EQ(TwMediaLoad(f, nullptr), nullptr);
    fclose(f);
    (void)total;
    TwMediaDelete(back);
    TwMediaDelete(m);
}

namespace {

// Counts the calls of both probe functions. It is shared by the tests, so each test that reads it
// sets it to 0 first.
int probes = 0;

int refuseProbe(t_XoHostInfo*, t_TwMedia*)
{
    ++probes;
    return 0;
}

// Takes any media. The record must arrive with its flags and first stream kind cleared, so nothing
// of the earlier contents is mistaken for a probe's answer. It fills slots 1 and 2 and leaves slot
// 0 empty.
int acceptProbe(t_XoHostInfo* hi, t_TwMedia* m)
{
    ++probes;
    // A kernel call of its own: the error slots work without the host.
    EXPECT_NE(hi->functions->TwErrorSet, nullptr);
    EXPECT_EQ(m->flags, 0u);
    EXPECT_EQ(m->stream[0].kind, 0u);
    m->stream[1].kind = 2;
    m->stream[2].kind = 1;
    return 1;
}

} // namespace

// Constructing a format object is enough for the search to find it. The search asks formats whose
// extension list fits the file name, in either letter case, until one accepts.
TEST(TwMedia, ProbingFindsTheFormatAndKeepsIt)
{
    probes = 0;
    TwPlugIFormat takes("Takes", "TwTestTakes", 1, nullptr);
    takes.setFileExts("dat;RAW");
    takes.Probe = reinterpret_cast<void*>(&acceptProbe);
    TwPlugIFormat refuses("Refuses", "TwTestRefuses", 1, nullptr);
    refuses.setFileExts("raw");
    refuses.Probe = reinterpret_cast<void*>(&refuseProbe);
    TwPlugIFormat other("Other", "TwTestOther", 1, nullptr);
    other.setFileExts("wav");
    other.Probe = reinterpret_cast<void*>(&acceptProbe);

    t_TwMedia* m = TwMediaCreate(1);
    std::strcpy(m->fname, "/d/clip.raw");
    EXPECT_EQ(TwPlugIFormat::findByMedia(nullptr, m, false), &takes);
    // A count of 2 also fixes the order: the format registered later is asked first, because the
    // accepting one would otherwise have ended the search after one call.
    EXPECT_EQ(probes, 2); // "wav" is not asked, "raw" refuses, "RAW" takes it
    EXPECT_EQ(TwMediaFormat(m), &takes);
    // The probe set only kinds, so the search works out the rest: slot 2 is the last one used,
    // which gives 3 streams although slot 0 is empty, and kinds 2 and 1 join into flags 3.
    EXPECT_EQ(m->streams, 3u);
    EXPECT_EQ(m->flags, 3u);
    // The record keeps its format: no second probe.
    EXPECT_EQ(TwPlugIFormat::findByMedia(nullptr, m, false), &takes);
    EXPECT_EQ(probes, 2);

    // Both changes are needed: while the record still names its format, the search returns that
    // format without probing, whatever the file is called.
    std::strcpy(m->fname, "/d/clip.xyz");
    TwMediaSetFormat(m, nullptr);
    EXPECT_EQ(TwPlugIFormat::findByMedia(nullptr, m, false), nullptr);
    EXPECT_EQ(TwPlugIFormat::findByMedia(nullptr, nullptr, false), nullptr);
    TwMediaDelete(m);
}

// A pipe or a folder under a media name (a sequence's frame too) is asked of no format, which would
// open it and wait: the search logs it and finds nothing, and the record is not on line.
TEST(TwMedia, ProbingSkipsWhatIsNoRegularFile)
{
    QTemporaryDir dir;
    XoLog* saved = Log;
    XoLog log(dir.filePath("log.txt"), 0);
    // The global log is pointed at a local one so that its text can be read. It has to be put back
    // before the local log goes out of scope.
    Log = &log;
    probes = 0;
    TwPlugIFormat takes("Takes", "TwTestTakes", 1, nullptr);
    takes.setFileExts("raw");
    takes.Probe = reinterpret_cast<void*>(&acceptProbe);
    const QByteArray pipe = QFile::encodeName(dir.filePath("clip.raw"));
    // Opening a pipe for reading blocks until somebody writes to it, so a probe that opened this
    // one would hang the test.
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("pic0003.raw"));
    // With four digits and current frame 3 this template stands for "pic0003.raw", which is the
    // folder made above. The check must therefore look at the frame's name and not at the
    // template.
    const QByteArray sequence = QFile::encodeName(dir.filePath("pic[0001,0005].raw"));
    for (const QByteArray& name : {pipe, sequence}) {
        t_TwMedia* m = TwMediaCreate(1);
        char text[400];
        std::snprintf(text, sizeof text, "%s", name.constData());
        ASSERT_EQ(TwMediaGetSet(m, 0, 1, "fullfname", text, nullptr, nullptr), 1);
        m->sqcurrent = 3;
        m->sqfrom = name == sequence ? 3 : 0;
        QString why;
        EXPECT_EQ(TwPlugIFormat::findByMedia(nullptr, m, false), nullptr) << name.constData();
        EXPECT_EQ(TwMediaIsOnline(m, &why), 0) << name.constData();
        EXPECT_EQ(why, "Media is not a regular file") << name.constData();
        TwMediaDelete(m);
    }
    EXPECT_EQ(probes, 0);
    Log = saved;
    QFile f(dir.filePath("log.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray logged = f.readAll();
    EXPECT_TRUE(logged.contains("* The media file '" + pipe + "' is not a regular file: it is not used")) << logged.constData();
    EXPECT_TRUE(logged.contains("pic0003.raw' is not a regular file")) << logged.constData();
}

// A raw record (a memory image) with no terminators and a stream count of 1000 reads as a
// record whose texts end inside their fields and whose count is at most 4.
TEST(TwMedia, RawRecordTextsEndAndStreamsClamp)
{
    // Every byte is 'A', so no text in the image has an end. Only the count and digits are
    // overwritten: digits of 0 keep the record a single file and not a sequence.
    std::vector<uint8_t> image(sizeof(t_TwMedia), 'A');
    uint32_t many = 1000, none = 0;
    std::memcpy(image.data() + offsetof(t_TwMedia, streams), &many, 4);
    std::memcpy(image.data() + offsetof(t_TwMedia, digits), &none, 4);
    FILE* f = tmpfile();
    // The size in a record header counts the header itself, hence 6 more than the image.
    ASSERT_TRUE(XoWriteRecordHeader(f, XO_REC_MEDIA_RAW, uint32_t(6 + image.size())));
    fwrite(image.data(), 1, image.size(), f);
    rewind(f);
    t_TwMedia* m = TwMediaLoad(f, nullptr);
    fclose(f);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->streams, 4u);
    // A length of one less than the field means that the loader put a zero into the last byte and
    // kept all the rest.
    EXPECT_EQ(std::strlen(m->fname), sizeof m->fname - 1);
    EXPECT_EQ(std::strlen(m->format), sizeof m->format - 1);
    for (const auto& s : m->stream) EXPECT_EQ(std::strlen(s.codec), sizeof s.codec - 1);
    EXPECT_EQ(getText(m, "format").size(), sizeof m->format - 1);
    EXPECT_GE(TwMediaSave(nullptr, m), 6); // its texts can be measured and written
    TwMediaDelete(m);
}

namespace {

// The bytes of a media record as the file holds them, put together field by field.
struct RecordBytes {
    // Shifts each value out from its lowest byte, so the integers come out little-endian whatever
    // the host's byte order is. This gives the tests a description of the file format that doesn't
    // go through the code they check.
    std::string b;
    void u16(uint16_t v)
    {
        for (int i = 0; i < 2; ++i) b += char(v >> (8 * i));
    }
    void u32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i) b += char(v >> (8 * i));
    }
    void f64(double v)
    {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        for (int i = 0; i < 8; ++i) b += char(u >> (8 * i));
    }
    void text(const std::string& s) // a string record: header, text, zero byte
    {
        u16(0xEF04);
        // The size counts 6 bytes of header and the closing zero: "abc" gives 3 + 7 = 10.
        u32(uint32_t(s.size() + 7));
        b += s;
        b += '\0';
    }
};

// Gives the bytes TwMediaSave must write for a record. A change to the order or width of a field
// here is a change of the file format.
std::string expectedRecord(const t_TwMedia& m)
{
    RecordBytes body;
    body.text(m.fname);
    // A word of zero stands between the name and the spare text.
    body.u32(0);
    body.text(m.spare);
    body.text(m.format);
    for (uint32_t w : {m.created1, m.created2, m.fileCreated, m.fileModified, m.flags, m.streams}) body.u32(w);
    for (double t : {m.start, m.end, m.t0, m.t1, m.t2}) body.f64(t);
    for (uint32_t w : {m.sqcurrent, m.sqfrom, m.sqto, m.digits}) body.u32(w);
    // The count word above is written as it is, but at most four streams follow it: a record with
    // a count of 7 says 7 and holds 4.
    for (unsigned i = 0; i < (m.streams > 4 ? 4u : m.streams); ++i) {
        const t_TwMediaStream& s = m.stream[i];
        body.u32(s.kind);
        body.text(s.codec);
        // The 32 bytes from u onward go out exactly as they lie in memory, so this part of the
        // record depends on the layout of the struct.
        body.b.append(reinterpret_cast<const char*>(&s) + offsetof(t_TwMediaStream, u), 32);
    }
    RecordBytes whole;
    whole.u16(XO_REC_MEDIA);
    whole.u32(uint32_t(6 + body.b.size()));
    whole.b += body.b;
    return whole.b;
}

// Saves to a temporary file and returns what it holds. A failed save returns the word "failed",
// which cannot equal a record and so shows up in the comparison.
std::string written(t_TwMedia* m, bool unbuffered)
{
    FILE* f = tmpfile();
    if (!f) return std::string();
    // Buffering may only be changed before the first operation on the stream.
    if (unbuffered) setvbuf(f, nullptr, _IONBF, 0);
    const int r = TwMediaSave(f, m);
    std::string bytes(size_t(ftell(f)), '\0');
    rewind(f);
    bytes.resize(fread(bytes.data(), 1, bytes.size(), f));
    fclose(f);
    return r == 1 ? bytes : std::string("failed");
}

// A media record of texts of the lengths given (each at most its field's size minus one) and
// of a stream count, its other fields all set.
struct MediaCase {
    const char* what;
    size_t name, spare, format, codec;
    unsigned streams;
};

// The test of damaged records picks cases 1, 2 and 4 by index, so a new case belongs at the end.
const MediaCase mediaCases[] = {
    {"all texts empty, no stream", 0, 0, 0, 0, 0},
    {"short odd names, one stream", 1, 3, 5, 7, 1},
    {"the largest record", sizeof t_TwMedia::fname - 1, sizeof t_TwMedia::spare - 1, sizeof t_TwMedia::format - 1,
     sizeof t_TwMediaStream::codec - 1, 4},
    {"after the largest, a small one", 2, 0, 1, 0, 2},
    {"empty codecs, three streams", 254, 0, 126, 0, 3},
    {"a stream count above four", 9, 1, 4, 127, 7},
};

// Clears the whole struct first. That supplies the ends of the texts, which the filler doesn't
// write, and gives padding bytes a fixed value, which matters because parts of the streams are
// compared as raw memory.
void fillMedia(t_TwMedia* m, const MediaCase& c)
{
    std::memset(m, 0, sizeof *m);
    auto fill = [](char* field, size_t n, char from) {
        for (size_t i = 0; i < n; ++i) field[i] = char(from + i % 26);
    };
    fill(m->fname, c.name, 'a');
    fill(m->spare, c.spare, 'A');
    fill(m->format, c.format, 'k');
    m->created1 = 0x01020304;
    m->created2 = 0xA0B0C0D0;
    m->fileCreated = 7;
    m->fileModified = 0xFFFFFFFF;
    m->flags = 3;
    m->streams = c.streams;
    m->start = -1.5;
    m->end = 1e300;
    m->t0 = 0.04;
    m->t1 = 2.0 / 3.0;
    m->t2 = 12.5;
    m->sqcurrent = 5;
    m->sqfrom = 1;
    m->sqto = 100;
    m->digits = 3;
    for (unsigned i = 0; i < 4; ++i) {
        t_TwMediaStream& s = m->stream[i];
        s.kind = 1u << i;
        // Each slot's codec is one character shorter than the one before: 127 gives 127, 126, 125
        // and 124. The test against i keeps the unsigned subtraction from wrapping when the length
        // is 0. Starting at 'p', the letters run past 'z', so long codecs also hold bytes above
        // 127.
        fill(s.codec, c.codec > i ? c.codec - i : 0, char('p' - i));
        s.u.timebase = 25.0 + i;
        s.width = 720 + i;
        s.height = 576;
        s.depth = 24;
        s.aspect = 16.0 / 9.0;
        s.fields = 2 - i % 2;
    }
}

} // namespace

// Media records of texts of every length from none to the whole field, of no to four streams
// and of a count above four: the size pass and the bytes written, in one buffered stream and on
// an unbuffered one.
TEST(TwMedia, RecordBytesForTextsOfEveryLengthAndStreamCounts)
{
    for (const MediaCase& c : mediaCases) {
        SCOPED_TRACE(c.what);
        t_TwMedia m;
        fillMedia(&m, c);
        const std::string want = expectedRecord(m);
        // The measured size must match the hand-built record for the same input as the written
        // bytes, since callers use it to fill in sizes before writing.
        EXPECT_EQ(TwMediaSave(nullptr, &m), int(want.size()));
        EXPECT_EQ(written(&m, false), want);
        EXPECT_EQ(written(&m, true), want);
    }
}

// The same records read back: a text that fills its field (the name of 383 characters, a codec
// of 126 or more) is cut at the field and the fields after it still read as written.
TEST(TwMedia, RecordsOfTextsOfEveryLengthReadBack)
{
    for (const MediaCase& c : mediaCases) {
        SCOPED_TRACE(c.what);
        t_TwMedia m;
        fillMedia(&m, c);
        // The extra text shows where the loader stops: it must leave the stream at the first byte
        // after the record, even when a text was cut.
        const std::string bytes = written(&m, false) + "after";
        for (bool inMemory : {false, true}) {
            SCOPED_TRACE(inMemory ? "from memory" : "from a file");
            FILE* file = tmpfile();
            ASSERT_NE(file, nullptr);
            fwrite(bytes.data(), 1, bytes.size(), file);
            rewind(file);
            // In the memory case the reader object takes the file over, which is why only the
            // plain case closes it below.
            XoRecordFileIn memory(inMemory ? file : nullptr);
            FILE* f = inMemory ? memory.stream() : file;
            ASSERT_NE(f, nullptr);
            t_TwMedia back;
            ASSERT_EQ(TwMediaLoad(f, &back), &back);
            char tail[6] = {};
            EXPECT_EQ(fread(tail, 1, 5, f), 5u);
            EXPECT_STREQ(tail, "after");
            if (!inMemory) fclose(file);
            EXPECT_STREQ(back.fname, m.fname);
            EXPECT_STREQ(back.spare, m.spare);
            EXPECT_STREQ(back.format, m.format);
            EXPECT_EQ(back.created2, m.created2);
            EXPECT_EQ(back.fileModified, m.fileModified);
            EXPECT_EQ(back.streams, c.streams > 4 ? 4u : c.streams);
            EXPECT_DOUBLE_EQ(back.t1, m.t1);
            EXPECT_EQ(back.digits, m.digits);
            for (unsigned i = 0; i < back.streams; ++i) {
                // A codec is read back with at most 126 characters: one of 127 loses its last, one
                // of 126 comes back whole.
                EXPECT_EQ(std::string(back.stream[i].codec), std::string(m.stream[i].codec).substr(0, 126));
                EXPECT_EQ(back.stream[i].kind, m.stream[i].kind);
                EXPECT_EQ(std::memcmp(&back.stream[i].u, &m.stream[i].u, 32), 0);
            }
        }
    }
}

namespace {

// Two loads count as equal only if result, end position and every byte of the record agree, so a
// failed load must also leave the same partial record behind.
struct LoadResult {
    bool loaded = false;
    long long position = -1;
    std::vector<uint8_t> record;
    bool operator==(const LoadResult&) const = default;
};

// The record read from bytes, optionally inside an enclosing record of the first bound bytes,
// from a plain file or from the same bytes in memory.
LoadResult loadFrom(const std::string& bytes, bool inMemory, long long bound)
{
    std::string all = bytes;
    // A negative bound means no enclosing record. Otherwise a header is put in front that claims
    // only the first bound bytes, while the rest still follows in the file.
    if (bound >= 0) {
        RecordBytes outer;
        outer.u16(0x1234);
        outer.u32(uint32_t(6 + bound));
        all = outer.b + bytes;
    }
    LoadResult r;
    FILE* file = tmpfile();
    if (!file) return r;
    fwrite(all.data(), 1, all.size(), file);
    rewind(file);
    XoRecordFileIn memory(inMemory ? file : nullptr);
    FILE* f = inMemory ? memory.stream() : file;
    if (f) {
        std::unique_ptr<XoRecordIn> enclosing;
        // Reads the outer header and has to stay alive during the load, since it marks where the
        // enclosing record ends.
        if (bound >= 0) enclosing = std::make_unique<XoRecordIn>(f);
        t_TwMedia m;
        // A fixed pattern fills the record first; fields that a failed load never reached would
        // otherwise hold chance values and differ between the two runs.
        std::memset(&m, 0x5A, sizeof m);
        r.loaded = TwMediaLoad(f, &m) == &m;
        r.position = XoStreamTell(f);
        r.record.assign(reinterpret_cast<uint8_t*>(&m), reinterpret_cast<uint8_t*>(&m) + sizeof m);
    }
    if (!inMemory) fclose(file);
    return r;
}

} // namespace

// Records cut at every length, their string records' sizes damaged, and records inside an
// enclosing record that ends early: a file in memory reads each as a plain file does (the same
// result, the same record, the same position after it).
TEST(TwMedia, DamagedRecordsReadFromMemoryAsFromAFile)
{
    for (const MediaCase& c : {mediaCases[1], mediaCases[2], mediaCases[4]}) {
        SCOPED_TRACE(c.what);
        t_TwMedia m;
        fillMedia(&m, c);
        const std::string whole = written(&m, false);
        std::vector<std::pair<std::string, long long>> inputs; // bytes, bound of the enclosing record
        // Each length is tried twice: once the bytes really end there, once they go on but the
        // enclosing record ends there.
        for (size_t n = 0; n <= whole.size(); ++n) {
            inputs.emplace_back(whole.substr(0, n), -1);
            inputs.emplace_back(whole + "tail", static_cast<long long>(n));
        }
        // Starts after the record's own header and looks for the bytes 04 EF, the type 0xEF04 of a
        // string record. Six bytes must remain so that the size field behind the type can be
        // replaced.
        for (size_t at = 6; at + 6 <= whole.size(); ++at) {
            if (uint8_t(whole[at]) != 0x04 || uint8_t(whole[at + 1]) != 0xEF) continue;
            uint32_t was;
            std::memcpy(&was, whole.data() + at + 2, 4);
            // Sizes below a header (0, 5), a bare header (6), an empty text (7), one off either
            // way, far past the end, and the largest value, where adding to it could wrap.
            for (uint32_t size : {0u, 5u, 6u, 7u, was - 1, was + 1, was + 100000, 0xFFFFFFFFu}) {
                std::string damaged = whole;
                std::memcpy(damaged.data() + at + 2, &size, 4);
                inputs.emplace_back(damaged, -1);
                inputs.emplace_back(damaged + std::string(200, 'x'), static_cast<long long>(whole.size()));
            }
        }
        int differing = 0;
        for (const auto& [bytes, bound] : inputs) {
            const LoadResult fromFile = loadFrom(bytes, false, bound);
            const LoadResult fromMemory = loadFrom(bytes, true, bound);
            // Every difference is counted, but only the first three are described, to keep the
            // output readable.
            if (!(fromFile == fromMemory) && ++differing <= 3)
                ADD_FAILURE() << "input of " << bytes.size() << " bytes, bound " << bound << ": loaded "
                              << fromFile.loaded << " / " << fromMemory.loaded << ", at " << fromFile.position
                              << " / " << fromMemory.position;
        }
        EXPECT_EQ(differing, 0);
    }
}
