/*
 * Checks that a form's records survive saving and loading, that damaged records are refused, and
 * that DataConvert carries values from one form to another. The tests build a DForm, create
 * records from it, reach the values through the indexes fieldAdd returned, and give the records
 * back with dataDelete. Damaged input is written by hand as a 16-bit id, a 32-bit length that
 * includes this six-byte header, and then the body.
 */
#include "dform.h"

#include <gtest/gtest.h>
#include <cstring>

#include "twmedia.h"
#include "xorecord.h"

namespace {

struct File {
    // tmpfile opens a binary file for writing and reading that disappears when closed, so the
    // tests leave nothing on disk.
    FILE* f = tmpfile();
    ~File() { fclose(f); }
};

} // namespace

TEST(DataRecord, SizeAndRoundTrip)
{
    DForm form;
    int l = form.fieldAdd(DF_LONG, "l", 1);
    int d = form.fieldAdd(DF_DOUBLE, "d", 1);
    int s = form.fieldAdd(DF_STRING, "s", 1);
    void* b = form.dataCreate();
    form.dataIntSet(b, l, 0, -7);
    double v = 3.25;
    form.dataVectorSet(b, d, 0, 0, &v);
    form.dataStringSet(b, s, 0, "ab");
    // With a null file dataSave writes nothing and returns the size in bytes: 6 for the header, 4
    // for the long, 8 for the double, then the string. With a file it returns 1 for success
    // instead.
    EXPECT_EQ(form.dataSave(nullptr, b), 6 + 4 + 8 + XoStringSize("ab"));

    // A richer form: curves, FloatA, texts, buffers, inputs, shapes, data set, media.
    DForm rich;
    // The copied fields come first and keep their positions, so l and s index this form too.
    rich.copyFrom(&form);
    int fl = rich.fieldAdd(DF_FLOAT, "f", 1);
    int fa = rich.fieldAdd(DF_FLOATA, "fa", 2);
    int ws = rich.fieldAdd(DF_WSTRING, "ws", 2);
    int buf = rich.fieldAdd(DF_BUFFER, "buf", 1);
    rich.fieldAdd(DF_INPUTS, "ins", 1);
    int gl = rich.fieldAdd(DF_GEOLIST, "gl", 1);
    int ds = rich.fieldAdd(DF_DATASET, "ds", 1);
    int md = rich.fieldAdd(DF_MEDIA, "m", 1);
    int geo = rich.fieldAdd(DF_GEOMETRY, "g", 1);
    rich.paramSetDimensions(fa, -1, 1, 0);
    void* r = rich.dataCreate();
    rich.dataIntSet(r, l, 0, 9);
    double fv = 0.5;
    rich.dataVectorSet(r, fl, 0, 0, &fv);
    double fav[3] = {0.5, 0, 0};
    rich.dataVectorSet(r, fa, 1, 2.0, fav);
    const unsigned short wt[] = {'h', 'i', 0};
    rich.dataWStringSet(r, ws, 0, wt);
    const char bytes[] = "xyz";
    rich.dataAllocbufSet(r, buf, 0, bytes, 3);
    *rich.dataInputPtrByIN(r, 0) = 55;
    int shape;
    rich.dataListItemAdd(r, gl, 0, &shape)->number = 3;
    rich.DataSetItemAdd(r, ds, DF_ANGLE, "rot", 4, nullptr, nullptr);
    rich.DataSetItemAdd(r, ds, DF_INPUT, "in", 0, nullptr, nullptr);
    // The third argument picks the item within the data set: 0 is "rot", 1 is "in".
    rich.dataIntSet(r, ds, 1, 77);
    std::strcpy(rich.dataMediaGet(r, md, 0)->fname, "clip.avi");
    rich.dataGeoGet(r, geo, 0)->number = 12;

    File out;
    const int size = rich.dataSave(nullptr, r);
    ASSERT_EQ(rich.dataSave(out.f, r), 1);
    // The size announced with a null file must equal the bytes really written, and the load below
    // must stop at the same offset.
    EXPECT_EQ(ftell(out.f), size);
    rewind(out.f);
    void* back = rich.dataCreate();
    ASSERT_EQ(rich.dataLoad(out.f, back, 0), 1);
    EXPECT_EQ(ftell(out.f), size);
    EXPECT_EQ(rich.dataIntGet(back, l, 0), 9);
    double got[3];
    rich.dataVectorGet(back, fl, 0, 0, got);
    EXPECT_DOUBLE_EQ(got[0], 0.5);
    rich.dataVectorGet(back, fa, 1, 2.0, got);
    EXPECT_DOUBLE_EQ(got[0], 0.5);
    EXPECT_EQ(rich.dataWStringGet(back, ws, 0, nullptr, nullptr)[1], 'i');
    EXPECT_EQ(rich.dataWStringGet(back, ws, 1, nullptr, nullptr), nullptr); // null stays null
    EXPECT_NE(rich.dataStringGet(back, s, 0, nullptr, nullptr), nullptr);   // empty text is allocated
    int bs = 0;
    // Three bytes were stored without the terminator, so they are compared by length and not as a
    // string.
    EXPECT_EQ(std::memcmp(rich.dataAllocbufGet(back, buf, 0, nullptr, &bs), "xyz", 3), 0);
    EXPECT_EQ(*rich.dataInputPtrByIN(back, 0), 55u);
    EXPECT_EQ(rich.DataSetItemsNumber(back, ds), 2);
    EXPECT_EQ(rich.DataSetItemType(back, ds, 0), DF_ANGLE);
    // Inputs are numbered across the whole record: 0 is the one in "ins", 1 is the DF_INPUT item
    // inside the data set.
    EXPECT_EQ(*rich.dataInputPtrByIN(back, 1), 77u);
    EXPECT_STREQ(rich.dataMediaGet(back, md, 0)->fname, "clip.avi");
    EXPECT_EQ(rich.dataGeoGet(back, geo, 0)->number, 12u);
    rich.dataDelete(back);
    rich.dataDelete(r);

    // A record of the shorter form fills the leading fields of the longer one.
    File shortRec;
    form.dataSave(shortRec.f, b);
    rewind(shortRec.f);
    DForm longer;
    longer.copyFrom(&form);
    int extra = longer.fieldAdd(DF_LONG, "extra", 1);
    void* lb = longer.dataCreate();
    ASSERT_EQ(longer.dataLoad(shortRec.f, lb, 0), 1);
    EXPECT_EQ(longer.dataIntGet(lb, l, 0), -7);
    EXPECT_STREQ(longer.dataStringGet(lb, s, 0, nullptr, nullptr), "ab");
    // The record ends before this field, which therefore reads 0.
    EXPECT_EQ(longer.dataIntGet(lb, extra, 0), 0);
    longer.dataDelete(lb);
    form.dataDelete(b);
}

TEST(DataRecord, SubRecordsAndDamage)
{
    // Both helpers write in the host's byte order.
    auto put16 = [](FILE* f, uint16_t v) { fwrite(&v, 2, 1, f); };
    auto put32 = [](FILE* f, uint32_t v) { fwrite(&v, 4, 1, f); };

    // An Inputs field followed by another record keeps its list; the next field reads on.
    DForm form;
    int ins = form.fieldAdd(DF_INPUTS, "ins", 1);
    int l = form.fieldAdd(DF_LONG, "l", 1);
    {
        File f;
        put16(f.f, 0xBFDA);
        // The Inputs field finds 0xABCD where its own sub-record would start with 0xCF46, so it
        // takes nothing and the long reads those four bytes. The last four belong to no field, and
        // the load still succeeds.
        put32(f.f, 6 + 8);
        put32(f.f, 0xABCD);
        put32(f.f, 0);
        rewind(f.f);
        void* b = form.dataCreate();
        ASSERT_EQ(form.dataLoad(f.f, b, 0), 1);
        EXPECT_EQ(form.DataInputsItemsNumber(b, ins), 1);
        EXPECT_EQ(form.dataIntGet(b, l, 0), 0xABCD);
        form.dataDelete(b);
    }
    // A shape list 3, -1, 7 loads two items.
    {
        File f;
        put16(f.f, 0xCF3C);
        // Six header bytes and three four-byte entries make 18; the entry of -1 is skipped rather
        // than ending the list.
        put32(f.f, 6 + 12);
        put32(f.f, 3);
        put32(f.f, 0xFFFFFFFF);
        put32(f.f, 7);
        rewind(f.f);
        _TwGeoListItem* head = nullptr;
        ASSERT_EQ(DForm::GeoListLoad(f.f, &head), 1);
        ASSERT_NE(head, nullptr);
        ASSERT_NE(head->next, nullptr);
        EXPECT_EQ(head->number, 3u);
        EXPECT_EQ(head->next->number, 7u);
        EXPECT_EQ(head->next->next, nullptr);
        DForm::GeoListFree(&head);
    }
    // Counts and sizes past the record's end are refused before anything is allocated.
    DForm bufForm;
    int buf = bufForm.fieldAdd(DF_BUFFER, "b", 1);
    struct Case {
        const char* what;
        uint16_t sub;
        uint32_t count;
    } cases[] = {
        {"inputs count", 0xCF46, 0x40000000u},
        {"buffer size", 0, 0xFFFFFFF0u},
        {"buffer below 4", 0, 3},
    };
    for (const Case& c : cases) {
        File f;
        put16(f.f, 0xBFDA);
        // A non-zero sub wraps the count in a sub-record for the Inputs form: 6 + 4 bytes inside,
        // 6 + 10 outside. Zero puts the count directly in the body for the buffer form.
        if (c.sub) {
            put32(f.f, 6 + 10);
            put16(f.f, c.sub);
            put32(f.f, 10);
            put32(f.f, c.count);
            rewind(f.f);
            void* b = form.dataCreate();
            EXPECT_EQ(form.dataLoad(f.f, b, 0), 0) << c.what;
            form.dataDelete(b);
        } else {
            put32(f.f, 6 + 4);
            put32(f.f, c.count);
            rewind(f.f);
            void* b = bufForm.dataCreate();
            EXPECT_EQ(bufForm.dataLoad(f.f, b, 0), 0) << c.what;
            int n = 0;
            // A refused load must leave the buffer null, and the record still has to be deleted by
            // its creator.
            EXPECT_EQ(bufForm.dataAllocbufGet(b, buf, 0, nullptr, &n), nullptr);
            bufForm.dataDelete(b);
        }
    }
}

TEST(DataRecord, Convert)
{
    // The first four fields agree in name and position, so both ways of matching must give the
    // same values; just the fifth tells them apart.
    DForm from, to;
    int d = from.fieldAdd(DF_DOUBLE, "value", 1);
    int neg = from.fieldAdd(DF_DOUBLE, "neg", 1);
    int l = from.fieldAdd(DF_LONG, "minus", 1);
    int fa = from.fieldAdd(DF_FLOATA, "curve", 1);
    int old = from.fieldAdd(DF_LONG, "oldname", 1);
    int td = to.fieldAdd(DF_LONG, "value", 1);
    int tn = to.fieldAdd(DF_LONG, "neg", 1);
    int tl = to.fieldAdd(DF_DOUBLE, "minus", 1);
    int trgb = to.fieldAdd(DF_RGBCOLOR, "curve", 1);
    int tnew = to.fieldAdd(DF_LONG, "newname", 1);
    void* a = from.dataCreate();
    double v = 2.9;
    from.dataVectorSet(a, d, 0, 0, &v);
    v = -2.9;
    from.dataVectorSet(a, neg, 0, 0, &v);
    from.dataIntSet(a, l, 0, -1);
    double kv[3] = {0.25, 0, 0};
    from.dataVectorSet(a, fa, 0, 1.0, kv);
    from.dataIntSet(a, old, 0, 31);

    for (bool byPosition : {false, true}) {
        void* b = to.dataCreate();
        ASSERT_EQ(DForm::DataConvert(&from, a, &to, b, byPosition), 1);
        EXPECT_EQ(to.dataIntGet(b, td, 0), 2);
        // Conversion cuts toward zero; rounding down would give -3.
        EXPECT_EQ(to.dataIntGet(b, tn, 0), -2);
        double r[3];
        to.dataVectorGet(b, tl, 0, 0, r);
        // The long is widened as an unsigned 32-bit number, so -1 becomes 2^32 - 1.
        EXPECT_EQ(r[0], 4294967295.0);
        t_Keyfloat* kf = to.dataKfGet(b, trgb, 0);
        ASSERT_EQ(XoKfKeysNumber(kf), 1);
        EXPECT_EQ(XoKfQuantity(kf), 1);
        // The copied key must name the new curve as its owner, not the curve it came from.
        EXPECT_EQ(kf->first->owner, kf);
        // By position the fifth field receives 31 from "oldname"; by name nothing matches
        // "newname" and it stays 0.
        EXPECT_EQ(to.dataIntGet(b, tnew, 0), byPosition ? 31 : 0);
        to.dataDelete(b);
    }
    from.dataDelete(a);
}
