/*
 * Checks the marker list on lists built with add and on marker records built byte by byte in
 * memory. The small writers append to a byte vector, one framing helper puts a header before a
 * body, and chunk wraps finished sub-records into one marker record that load reads through a
 * memory stream. Order, back links and names are compared as one string.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "twtlmarks.h"
#include "xorecord.h"

namespace {

// Joins the names in list order and adds "!" where a back link disagrees, so one comparison with
// "adc" checks both directions.
std::string order(const TwtlMarks& l)
{
    std::string s;
    for (TwtlMark* m = l.first; m; m = m->next) {
        s += m->name.toStdString();
        if (m->next && m->next->prev != m) s += "!";
    }
    return s;
}

struct Mem {
    std::vector<uint8_t> bytes;
    // The stream reads the vector in place, so the Mem must outlive it and keep its size until the
    // caller closes it.
    FILE* open()
    {
        FILE* f = fmemopen(bytes.data(), bytes.size(), "rb");
        return f;
    }
};

void put16(std::vector<uint8_t>& b, uint16_t v)
{
    // Low byte first: 0x1234 is stored as 34 12.
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void putRec(std::vector<uint8_t>& b, uint16_t type, const std::vector<uint8_t>& body)
{
    put16(b, type);
    // The stored size counts the header's own 6 bytes (2 type, 4 size), so a 4-byte body gives 10.
    put32(b, uint32_t(body.size() + 6));
    b.insert(b.end(), body.begin(), body.end());
}
std::vector<uint8_t> idRec(uint32_t id)
{
    std::vector<uint8_t> b, body;
    put32(body, id);
    putRec(b, TW_REC_MARKER_ID, body);
    return b;
}
std::vector<uint8_t> timeRec(double t)
{
    std::vector<uint8_t> b, body(8);
    // The double is copied in the machine's own byte order, unlike the shifted integers.
    std::memcpy(body.data(), &t, 8);
    putRec(b, TW_REC_MARKER_TIME, body);
    return b;
}
std::vector<uint8_t> nameRec(const char* s)
{
    std::vector<uint8_t> b, body;
    for (const char* p = s; *p; ++p) put16(body, uint16_t(*p));
    // The terminating zero is part of the body: "n" makes 4 body bytes and a 10-byte record.
    put16(body, 0);
    putRec(b, TW_REC_MARKER_NAME, body);
    return b;
}
Mem chunk(std::vector<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> body;
    for (auto& p : parts) body.insert(body.end(), p.begin(), p.end());
    Mem m;
    putRec(m.bytes, TW_REC_MARKER, body);
    return m;
}

TEST(Marks, EmptyList)
{
    TwtlMarks l;
    EXPECT_EQ(l.number(), 0);
    EXPECT_EQ(l.findMaxId(), 0u);
    EXPECT_EQ(l.find(0), nullptr);
    EXPECT_EQ(l.selNumber(), 0);
    EXPECT_EQ(l.delSelected(), 0);
    EXPECT_EQ(l.isMarkIn(0), 0);
    // Without a file, save returns the byte count; with one it returns 1 for success, even when
    // nothing is written.
    EXPECT_EQ(l.save(nullptr, nullptr), 0);
    char buf[8];
    FILE* f = fmemopen(buf, sizeof buf, "wb");
    EXPECT_EQ(l.save(f, nullptr), 1);
    EXPECT_EQ(ftell(f), 0);
    fclose(f);
}

// A marker made on its own stands at time 0 with no name, unselected, with id 0 and no links;
// its record is the 38 bytes of an empty name.
TEST(Marks, ANewMarkerIsEmptyAndBelongsToNoList)
{
    TwtlMark m;
    EXPECT_EQ(m.time, 0.0);
    EXPECT_TRUE(m.name.isEmpty());
    EXPECT_EQ(m.selected, 0);
    EXPECT_EQ(m.id, 0u);
    EXPECT_EQ(m.next, nullptr);
    EXPECT_EQ(m.prev, nullptr);
    EXPECT_EQ(m.marks, nullptr);
    // 6 for the outer header, 10 for the id, 14 for the time and 8 for a name holding just its
    // terminator.
    EXPECT_EQ(m.save(nullptr, nullptr), 38);
}

TEST(Marks, OrderFindSelectionAndMoves)
{
    TwtlMarks l;
    l.add(1, 1.0, "a");
    l.add(7, 1.0, "c");
    l.add(3, 1.0, "d");
    // The third marker at 1.0 lands between the other two, not behind them.
    EXPECT_EQ(order(l), "adc");
    l.add(2, 0.5, "z");
    l.add(0xFFFFFFF0u, 2.0, "e");
    EXPECT_EQ(order(l), "zadce");
    // Ids compare as unsigned; as a signed int this one would be negative and lose to 7.
    EXPECT_EQ(l.findMaxId(), 0xFFFFFFF0u);
    EXPECT_EQ(l.find(-5), l.first);
    EXPECT_EQ(l.find(0), l.first);
    EXPECT_EQ(l.find(2)->name, "d");
    EXPECT_EQ(l.find(l.number()), nullptr);

    // Moved onto equal times: from earlier it lands before them, from later after them.
    l.find(0)->move(1.0);
    EXPECT_EQ(order(l), "zadce");
    l.find(4)->move(1.0);
    EXPECT_EQ(order(l), "zadce");
    l.first->move(3.0);
    EXPECT_EQ(order(l), "adcez");
    l.find(4)->move(-1.0);
    EXPECT_EQ(order(l), "zadce");

    // Four markers stand at 1.0 by now, yet the answer is 1: a flag, not a count.
    EXPECT_EQ(l.isMarkIn(1.0 - 0.000005), 1);
    EXPECT_EQ(l.isMarkIn(1.0 + 0.000005), 1);
    EXPECT_EQ(l.isMarkIn(1.0 - 0.00002), 0);

    l.find(0)->selected = 1;
    // Any nonzero value counts as one selected marker, so 1 and 5 make two.
    l.find(3)->selected = 5;
    EXPECT_EQ(l.selNumber(), 2);
    EXPECT_EQ(l.delSelected(), 2);
    EXPECT_EQ(order(l), "ade");
    delete l.first; // a deleted first marker passes first on
    EXPECT_EQ(order(l), "de");
    EXPECT_EQ(l.first->prev, nullptr);
}

TEST(Marks, SaveAndLoadBack)
{
    TwtlMarks l;
    l.add(4, 0.25, "");
    l.add(9, 1.5, QString(300, QChar(0x263A)));
    l.add(5, 2.0, "two")->selected = 1;
    EXPECT_EQ(l.first->save(nullptr, nullptr), 38);
    const int size = l.save(nullptr, nullptr);
    // 38 for the empty name, 38 + 600 for 300 two-byte characters and 38 + 6 for "two": 720 in
    // all.
    EXPECT_EQ(size, 38 + 38 + 600 + 38 + 6);
    std::vector<uint8_t> buf(size);
    FILE* f = fmemopen(buf.data(), buf.size(), "wb");
    ASSERT_EQ(l.save(f, nullptr), 1);
    EXPECT_EQ(ftell(f), size);
    fclose(f);

    TwtlMarks back;
    f = fmemopen(buf.data(), buf.size(), "rb");
    for (int i = 0; i < 3; ++i) {
        const long at = ftell(f);
        XoRecordHeader h;
        ASSERT_TRUE(XoPeekRecordHeader(f, &h));
        ASSERT_EQ(back.load(f, nullptr), 1);
        // Seeking from the record's start reaches the next record wherever load left the stream.
        fseek(f, at + long(h.size), SEEK_SET);
    }
    fclose(f);
    ASSERT_EQ(back.number(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back.find(i)->id, l.find(i)->id);
        EXPECT_EQ(back.find(i)->time, l.find(i)->time);
        EXPECT_EQ(back.find(i)->name, l.find(i)->name);
        // Selection is not stored: "two" was selected when saved.
        EXPECT_EQ(back.find(i)->selected, 0);
    }
}

TEST(Marks, LoadTakesAnyOrderAndSkipsStrangers)
{
    struct Case {
        const char* what;
        Mem file;
        int result;
        unsigned id;
        double time;
        const char* name;
    };
    std::vector<uint8_t> stranger;
    // The size of 9 is what lets load step over this type to the time and name behind it.
    putRec(stranger, 0xCF99, {1, 2, 3});
    Case cases[] = {
        {"reordered", chunk({nameRec("n"), timeRec(4.5), idRec(12)}), 1, 12, 4.5, "n"},
        {"unknown record", chunk({idRec(3), stranger, timeRec(1), nameRec("x")}), 1, 3, 1, "x"},
        {"no id or time", chunk({nameRec("only")}), 1, 0, 0, "only"},
    };
    for (Case& c : cases) {
        TwtlMarks l;
        FILE* f = c.file.open();
        QString err;
        EXPECT_EQ(l.load(f, &err), c.result) << c.what;
        fclose(f);
        ASSERT_EQ(l.number(), 1) << c.what;
        EXPECT_EQ(l.first->id, c.id) << c.what;
        EXPECT_EQ(l.first->time, c.time) << c.what;
        EXPECT_EQ(l.first->name, c.name) << c.what;
    }

    // Another record type at the position: nothing added, position behind its header.
    Mem other;
    putRec(other.bytes, 0xCF17, {1, 0, 0, 0});
    TwtlMarks l;
    FILE* f = other.open();
    EXPECT_EQ(l.load(f, nullptr), 1);
    EXPECT_EQ(ftell(f), 6);
    EXPECT_EQ(l.number(), 0);
    fclose(f);
}

TEST(Marks, DamagedRecordsAreReadErrors)
{
    std::vector<uint8_t> tiny; // a sub-record claiming 4 bytes
    put16(tiny, TW_REC_MARKER_ID);
    put32(tiny, 4);
    put32(tiny, 0);
    // The length is honest and fits its chunk, but a name this long is still refused.
    std::vector<uint8_t> longName, body(70000, 'a');
    putRec(longName, TW_REC_MARKER_NAME, body);
    std::vector<uint8_t> past = idRec(1); // claims more than its chunk holds
    // Byte 2 is the low byte of the size, after the two type bytes: 10 becomes 200 inside a
    // 16-byte chunk.
    past[2] = 200;
    Mem cut = chunk({idRec(1), timeRec(1)});
    // The header still says 30 bytes but 26 remain, so the time loses its last four.
    cut.bytes.resize(cut.bytes.size() - 4);
    Mem cases[] = {chunk({tiny}), chunk({longName}), chunk({past}), cut, Mem{{0x4D, 0xCF, 0x02}}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        TwtlMarks l;
        FILE* f = cases[i].open();
        QString err;
        EXPECT_EQ(l.load(f, &err), 0) << "case " << i;
        EXPECT_EQ(err, "File read error") << "case " << i;
        // A failed load leaves no half-read marker behind, even when the id was read before the
        // damage.
        EXPECT_EQ(l.number(), 0) << "case " << i;
        fclose(f);
    }
}

} // namespace
