/*
 * Builds small forms in memory, makes data blocks from them and checks layout, ownership, records
 * and value access through the public calls alone. Most block tests follow one path: add the
 * fields, set their limits, create the block, then write and read elements by field and index.
 * That order matters, because a block is sized and initialised from the form as it stands at
 * creation. Record tests write bytes by hand to a temporary stream, rewind it and load them into
 * an empty form.
 */
#include "dform.h"

#include <gtest/gtest.h>
#include <cstring>
#include <vector>

#include "twmedia.h"

namespace {

// Widens each byte to one 16-bit unit and adds a terminator. The cast through unsigned char keeps
// bytes above 127 from turning into 0xFFxx units. In a call such as w("two").data() the vector
// dies at the end of the statement, so the callee must not keep the pointer.
std::vector<unsigned short> w(const char* s)
{
    std::vector<unsigned short> v;
    while (*s) v.push_back(static_cast<unsigned char>(*s++));
    v.push_back(0);
    return v;
}

// Ties a data block to its scope. The form is held by reference and is needed again to delete the
// block, so it has to be declared before the Block and outlive it.
struct Block {
    const DForm& form;
    void* data;
    explicit Block(const DForm& f) : form(f), data(f.dataCreate()) {}
    ~Block() { form.dataDelete(data); }
};

} // namespace

TEST(DForm, LayoutAndTypeSizes)
{
    DForm f;
    EXPECT_EQ(f.fieldAdd(DF_CHAR, "a", 1), 0);
    EXPECT_EQ(f.fieldAdd(DF_LONG, "b", 1), 1);
    EXPECT_EQ(f.fieldAdd(DF_DOUBLE, "c", 1), 2);
    EXPECT_EQ(f.fieldAdd(DF_MEDIA, "d", 1), 3);
    // Packed layout without padding: the char takes byte 0, the long bytes 1 to 4, the double 5 to
    // 12, and the media starts at 13. Adding its 1508 bytes gives the total of 1521.
    const unsigned offsets[] = {0, 1, 5, 13};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(f.field(i)->offset, offsets[i]);
    EXPECT_EQ(f.dataSize(), 1521u);

    DForm g;
    // A dimension of 0 is raised to 1, so a field has at least one element.
    g.fieldAdd(DF_LONG, "zero", 0);
    EXPECT_EQ(g.paramQuantity(0), 1);
    // Labels, buttons and code 200 take no room in a block, while code 300 answers 4 bytes. An
    // angle is stored as a whole curve, hence the size of t_Keyfloat.
    struct {
        int code;
        unsigned size;
    } sizes[] = {{DF_LABEL, 0},
                 {DF_BUTTON, 0},
                 {DF_UNICOLOR, 0},
                 {200, 0},
                 {300, 4},
                 {DF_MEDIA, 1508},
                 {DF_ANGLE, sizeof(t_Keyfloat)}};
    for (auto s : sizes) EXPECT_EQ(DFtypeSize(s.code), s.size) << s.code;
    EXPECT_THROW(g.paramName(5), DFormError);
    EXPECT_THROW(g.paramType(-1), DFormError);
    // Unlike paramName and paramType, paramFlags answers a bad index with 0 instead of throwing.
    EXPECT_EQ(g.paramFlags(5), 0u);
}

TEST(DForm, InputsSelectorsAndNames)
{
    DForm f;
    f.fieldAdd(DF_INPUT, "in1", 1);
    f.fieldAdd(DF_INPUT, "in2", 1);
    EXPECT_EQ(f.inputsNumber(), 2);
    f.fieldAdd(DF_INPUTS, "more", 1);
    // The length of a DF_INPUTS list lives in each block, so the form alone cannot give a total
    // and reports -1.
    EXPECT_EQ(f.inputsNumber(), -1);

    int sel = f.fieldAdd(DF_POPUP, "Blur", 1);
    EXPECT_EQ(f.selectorAddItem(sel, "one", 1, 0), 1);
    EXPECT_EQ(f.selectorAddItemW(sel, w("two").data(), 2, 3), 1);
    EXPECT_EQ(f.selectorAddItem(0, "x", 1, 0), 0); // not a selector
    char* name;
    unsigned value, flags;
    unsigned short* dname;
    // A negative index is taken as the first item, so -3 finds "one".
    EXPECT_EQ(f.selectorItemGet(sel, -3, &name, &value, &flags, &dname), 1);
    EXPECT_STREQ(name, "one");
    // An index past the last item returns 0 and also clears the outputs, so nothing from the
    // previous call lingers in them.
    EXPECT_EQ(f.selectorItemGet(sel, 5, &name, &value, &flags, &dname), 0);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(dname, nullptr);

    const unsigned short* dn = f.paramDisplayName(sel);
    ASSERT_NE(dn, nullptr);
    // Ten bytes are the four letters and the terminator at two bytes each.
    EXPECT_EQ(std::memcmp(dn, w("Blur").data(), 10), 0);
    // The second call must return the same pointer: the display name made from the plain name is
    // kept, not built anew on each call.
    EXPECT_EQ(f.paramDisplayName(sel), dn);
}

TEST(DForm, CopyAndCompare)
{
    DForm a, b;
    for (DForm* f : {&a, &b}) {
        f->fieldAdd(DF_FLOATA, "Amount", 1);
        f->fieldAdd(DF_SELECTOR, "Mode", 1);
    }
    // Only one of the two forms gets limits and a selector item, yet they compare equal: those do
    // not count in DFequal.
    a.paramSetDimensions(0, 10, 20, XodfBothLimits);
    a.selectorAddItem(1, "fast", 1, 0);
    EXPECT_EQ(DForm::DFequal(&a, &b), 1);
    DForm c;
    // Differs from the first form only in the case of one letter, which is enough to make the
    // forms unequal.
    c.fieldAdd(DF_FLOATA, "amount", 1);
    c.fieldAdd(DF_SELECTOR, "Mode", 1);
    EXPECT_EQ(DForm::DFequal(&a, &c), 0);
    // Two forms without fields compare as not equal, so a 0 from DFequal does not prove that the
    // fields differ.
    DForm e1, e2;
    EXPECT_EQ(DForm::DFequal(&e1, &e2), 0);

    DForm copy;
    ASSERT_EQ(copy.copyFrom(&a), 1);
    EXPECT_EQ(DForm::DFequal(&a, &copy), 1);
    // Equal text at a different address shows that the copy owns its names and can outlive its
    // source.
    EXPECT_NE(copy.paramName(0), a.paramName(0));
    EXPECT_EQ(copy.selectorItems(1), 1);
    double lo, hi;
    copy.paramDimensions(0, &lo, &hi);
    EXPECT_EQ(lo, 10);
    EXPECT_EQ(hi, 20);
}

TEST(DForm, DescriptionRecordRecomputesLayout)
{
    FILE* f = tmpfile();
    // 0xCF30 with wrong stored offsets and data size.
    auto put16 = [&](uint16_t v) { fwrite(&v, 2, 1, f); };
    auto put32 = [&](uint32_t v) { fwrite(&v, 4, 1, f); };
    // Writes a string record: a 16-bit type, a 32-bit size covering the 6-byte header and the
    // terminator, then the text. "a" gives a size of 8.
    auto putStr = [&](const char* s) {
        put16(0xEF04);
        put32(uint32_t(7 + strlen(s)));
        fwrite(s, 1, strlen(s) + 1, f);
    };
    put16(0xCF30);
    // The record's whole size: 14 bytes up to the first field, 10 fixed bytes for each of two
    // fields, and two 8-byte name records, 50 in all.
    put32(14 + 2 * 10 + 8 + 8);
    put32(999);
    put32(2);
    put32(77);
    put16(DF_LONG);
    put32(2);
    putStr("a");
    put32(3);
    put16(DF_DOUBLE);
    put32(1);
    putStr("b");
    rewind(f);
    DForm form;
    ASSERT_EQ(form.load(f), 1);
    // The stored offsets 77 and 3 and the stored size 999 are ignored. Two longs fill bytes 0 to
    // 7, so the double starts at 8 and the block ends at 16.
    EXPECT_EQ(form.field(0)->offset, 0u);
    EXPECT_EQ(form.field(1)->offset, 8u);
    EXPECT_EQ(form.dataSize(), 16u);
    EXPECT_STREQ(form.paramName(1), "b");
    fclose(f);

    // Our own writer round-trips.
    f = tmpfile();
    // With a null stream save returns the record's size; with a real one it returns 1 for success.
    EXPECT_EQ(form.save(nullptr), 14 + 2 * 10 + 8 + 8);
    ASSERT_EQ(form.save(f), 1);
    rewind(f);
    DForm back;
    ASSERT_EQ(back.load(f), 1);
    EXPECT_EQ(DForm::DFequal(&form, &back), 1);
    fclose(f);

    // 0xCF29: offset and type only.
    f = tmpfile();
    // The older record has 6 bytes for a field and carries neither dimension nor name, so loading
    // gives one element and a null name.
    put16(0xCF29);
    put32(14 + 2 * 6);
    put32(0);
    put32(2);
    put32(0);
    put16(DF_CHAR);
    put32(0);
    put16(DF_LONG);
    rewind(f);
    DForm old;
    ASSERT_EQ(old.load(f), 1);
    EXPECT_EQ(old.paramQuantity(0), 1);
    EXPECT_EQ(old.paramName(1), nullptr);
    EXPECT_EQ(old.field(1)->offset, 1u);
    fclose(f);

    // A field count that cannot fit in the record is refused before anything is allocated.
    f = tmpfile();
    put16(0xCF30);
    put32(14);
    put32(0);
    put32(0x7FFFFFFF);
    rewind(f);
    DForm bad;
    EXPECT_EQ(bad.load(f), -1);
    EXPECT_EQ(bad.fieldsNumber(), 0);
    fclose(f);
}

TEST(DataBlock, CreateResetAndInputs)
{
    DForm labels;
    labels.fieldAdd(DF_LABEL, "l", 1);
    labels.fieldAdd(DF_BUTTON, "b", 1);
    // With no field that takes up bytes there is nothing to allocate, so null is the expected
    // answer here.
    EXPECT_EQ(labels.dataCreate(), nullptr);

    DForm f;
    f.fieldAdd(DF_INPUTS, "in", 1);
    int fa = f.fieldAdd(DF_FLOATA, "a", 1);
    f.paramSetDimensions(fa, 10, 20, XodfHideCurve);
    Block b(f);
    ASSERT_NE(b.data, nullptr);
    // A new block starts its DF_INPUTS list with one reference, set to 0.
    EXPECT_EQ(f.dataInputsNumber(b.data), 1);
    ASSERT_NE(f.dataInputPtrByIN(b.data, 0), nullptr);
    EXPECT_EQ(*f.dataInputPtrByIN(b.data, 0), 0u);
    double lo, hi;
    ASSERT_EQ(f.dataFloatABottomTopGet(b.data, fa, 0, &lo, &hi), 1);
    EXPECT_EQ(lo, 10);
    EXPECT_EQ(hi, 20);
    // XodfHideCurve on the field becomes bit 0 of the new curve's flags, and a curve so marked is
    // left out of dataCurvesEnabled.
    EXPECT_EQ(f.dataKfGet(b.data, fa, 0)->flags & 1, 1u);
    EXPECT_EQ(f.dataCurvesEnabled(b.data), 0);
    // Resetting does not go back to the state after creation: the input list ends up empty, not
    // with its one starting reference.
    f.dataReset(b.data);
    EXPECT_EQ(f.dataInputsNumber(b.data), 0);
}

TEST(DataBlock, TextsBuffersAndScalars)
{
    DForm f;
    int s = f.fieldAdd(DF_STRING, "s", 1);
    int ws = f.fieldAdd(DF_WSTRING, "ws", 1);
    int buf = f.fieldAdd(DF_BUFFER, "buf", 1);
    int word = f.fieldAdd(DF_WORD, "w", 1);
    int dbl = f.fieldAdd(DF_DOUBLE, "d", 1);
    Block b(f);

    ASSERT_EQ(f.dataStringSet(b.data, s, 0, "abcdef"), 1);
    char out[8];
    // On entry size is the room in the buffer, terminator included, so 4 leaves space for "abc"
    // and the closing zero.
    int size = 4;
    EXPECT_NE(f.dataStringGet(b.data, s, 0, out, &size), nullptr);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(size, 4);
    EXPECT_EQ(f.dataStringSet(b.data, s, 0, nullptr), 0);

    ASSERT_EQ(f.dataWStringSet(b.data, ws, 0, w("abcdef").data()), 1);
    // Wide texts are not cut short: with room for 4 units and 7 needed, the buffer stays untouched
    // and size reports the 7.
    unsigned short wout[8] = {0xFFFF};
    size = 4;
    f.dataWStringGet(b.data, ws, 0, wout, &size);
    EXPECT_EQ(size, 7);
    EXPECT_EQ(wout[0], 0xFFFF);

    uint8_t bytes[20] = {1, 2, 3};
    ASSERT_EQ(f.dataAllocbufSet(b.data, buf, 0, bytes, 20), 1);
    int bsize = 0;
    // Storing 10 bytes over 20 reuses the allocation, so the address stays the same while the
    // reported size shrinks.
    const void* before = f.dataAllocbufGet(b.data, buf, 0, nullptr, &bsize);
    ASSERT_EQ(f.dataAllocbufSet(b.data, buf, 0, bytes, 10), 1);
    EXPECT_EQ(f.dataAllocbufGet(b.data, buf, 0, nullptr, &bsize), before);
    EXPECT_EQ(bsize, 10);

    // DF_WORD can be read through dataIntGet but not written through dataIntSet, which returns 0
    // and leaves the element alone.
    EXPECT_EQ(f.dataIntSet(b.data, word, 0, 5), 0);
    EXPECT_EQ(f.dataIntGet(b.data, word, 0), 0);

    double v[3] = {2.5, 0, 0}, r[3] = {};
    // For a plain double the value is stored although the call returns 0, so that result does not
    // tell whether a write happened.
    EXPECT_EQ(f.dataVectorSet(b.data, dbl, 0, 0, v), 0);
    EXPECT_EQ(f.dataVectorGet(b.data, dbl, 0, 0, r), 1);
    EXPECT_EQ(r[0], 2.5);

    // Deep copy: the texts are the copy's own.
    void* c = f.dataCopy(b.data);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(f.dataStringGet(c, s, 0, nullptr, nullptr), f.dataStringGet(b.data, s, 0, nullptr, nullptr));
    EXPECT_STREQ(f.dataStringGet(c, s, 0, nullptr, nullptr), "abcdef");
    f.dataDelete(c);
}

// Integer reads of every integer type, element by element, from the bytes at the field's place:
// the element's width by type, signs kept, indices outside the field and other types read 0.
TEST(DataBlock, IntegerReadsOfEveryElement)
{
    DForm f;
    struct Row {
        int type;
        unsigned width;
        long long values[3]; // stored as the width's signed integer
    } rows[] = {
        {DF_CHAR, 1, {-5, 7, 127}},       {DF_BOOL, 1, {1, 0, -1}},
        {DF_WORD, 2, {-300, 32767, 2}},   {DF_LONG, 4, {-70000, 1 << 30, 3}},
        {DF_SELECTOR, 4, {4, -1, 65536}}, {DF_HGROUP, 4, {5, 6, 7}},
        {DF_VGROUP, 4, {-8, 9, 10}},      {DF_POPUP, 4, {11, -12, 0x12345678}},
    };
    std::vector<int> field;
    for (const Row& r : rows) field.push_back(f.fieldAdd(r.type, "i", 3)); // packed: most start unaligned
    const int dbl = f.fieldAdd(DF_DOUBLE, "d", 2);
    Block b(f);
    // The values go in as raw bytes, which tests the reads without relying on dataIntSet.
    auto* bytes = static_cast<uint8_t*>(b.data);
    for (size_t i = 0; i < std::size(rows); ++i)
        for (int e = 0; e < 3; ++e) {
            const long long v = rows[i].values[e];
            uint8_t le[4];
            // Splits the value into little-endian bytes, of which the copy takes the first width.
            // As a word, -300 is 0xFED4 and is stored as D4 FE.
            for (unsigned k = 0; k < 4; ++k) le[k] = uint8_t(uint64_t(v) >> (8 * k));
            std::memcpy(bytes + f.field(field[i])->offset + rows[i].width * unsigned(e), le, rows[i].width);
        }
    const double d[2] = {3.0, 4.0};
    std::memcpy(bytes + f.field(dbl)->offset, d, sizeof d);
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].type);
        for (int e = 0; e < 3; ++e) EXPECT_EQ(f.dataIntGet(b.data, field[i], e), rows[i].values[e]) << "element " << e;
        EXPECT_EQ(f.dataIntGet(b.data, field[i], 3), 0);
        EXPECT_EQ(f.dataIntGet(b.data, field[i], -1), 0);
        EXPECT_EQ(f.dataIntGet(nullptr, field[i], 0), 0);
    }
    EXPECT_EQ(f.dataIntGet(b.data, dbl, 0), 0);
    EXPECT_EQ(f.dataIntGet(b.data, dbl + 1, 0), 0);
    EXPECT_EQ(f.dataIntGet(b.data, -1, 0), 0);
}

TEST(DataBlock, FloatAScalingAndLimits)
{
    DForm f;
    int a = f.fieldAdd(DF_FLOATA, "a", 1);
    f.paramSetDimensions(a, 10, 20, 0);
    Block b(f);
    double v[3] = {15, 0, 0}, r[3];
    ASSERT_EQ(f.dataVectorSet(b.data, a, 0, 0, v), 1);
    // Keys hold the position between the bounds, not the value: (15 - 10) / (20 - 10) = 0.5.
    EXPECT_DOUBLE_EQ(f.dataKfGet(b.data, a, 0)->first->v[0], 0.5);
    f.dataVectorGet(b.data, a, 0, 0, r);
    EXPECT_DOUBLE_EQ(r[0], 15);
    // Without limit flags a key may lie beyond the bounds: 10 + 1.5 * 10 = 25.
    f.dataKfGet(b.data, a, 0)->first->v[0] = 1.5;
    f.dataVectorGet(b.data, a, 0, 0, r);
    EXPECT_DOUBLE_EQ(r[0], 25);
    // Limits are looked up in the form on each read, so the existing block is affected at once: 25
    // is now cut to 20.
    f.paramSetFlags(a, XodfMaxLimit);
    f.dataVectorGet(b.data, a, 0, 0, r);
    EXPECT_DOUBLE_EQ(r[0], 20);
}

TEST(DataBlock, ShapeListsAndDataSets)
{
    DForm f;
    int gl = f.fieldAdd(DF_GEOLIST, "shapes", 1);
    int ds = f.fieldAdd(DF_DATASET, "set", 1);
    Block b(f);
    // Only the addresses of these two ints matter; they serve as distinct shapes in the list.
    int shape = 0, other = 0;
    f.dataListItemAdd(b.data, gl, 0, &shape);
    f.dataListItemAdd(b.data, gl, 0, &other);
    f.dataListItemAdd(b.data, gl, 0, &shape);
    // The list accepts duplicates, and one removal takes out both entries of the same shape and
    // returns how many went.
    EXPECT_EQ(f.dataListItemRemove(b.data, gl, 0, &shape), 2);

    double lo = 2, hi = 4;
    // The return value is the new item's index, which then serves as the element index in the
    // value calls.
    EXPECT_EQ(f.DataSetItemAdd(b.data, ds, DF_RGBCOLOR, "colour", 0, nullptr, nullptr), 0);
    double rgb[3] = {0.1, 0.2, 0.3};
    ASSERT_EQ(f.dataVectorSet(b.data, ds, 0, 1.0, rgb), 1);
    EXPECT_EQ(f.DataSetItemAdd(b.data, ds, DF_FLOATA, "amount", 0, &lo, &hi), 1);
    EXPECT_EQ(f.DataSetItemAdd(b.data, ds, DF_INPUT, "src", 0, nullptr, nullptr), 2);
    // The curve moved with the array: its keys still point at it.
    t_Keyfloat* kf = f.dataKfGet(b.data, ds, 0);
    ASSERT_NE(kf, nullptr);
    EXPECT_EQ(kf->first->owner, kf);
    double r[3];
    f.dataVectorGet(b.data, ds, 0, 1.0, r);
    EXPECT_DOUBLE_EQ(r[2], 0.3);
    double blo, bhi;
    ASSERT_EQ(f.dataFloatABottomTopGet(b.data, ds, 1, &blo, &bhi), 1);
    EXPECT_EQ(blo, 2);
    EXPECT_EQ(bhi, 4);
    EXPECT_EQ(f.dataInputsNumber(b.data), 1);
    EXPECT_EQ(f.dataIntSet(b.data, ds, 2, 42), 1);
    EXPECT_EQ(*f.dataInputPtrByIN(b.data, 0), 42u);
    int field = -1, index = -1;
    // Maps input 0 back to its place: the return value is the field, and index receives the item
    // within the data set, here 2 because the first two items are not inputs.
    EXPECT_EQ(f.dataPNbyIN(b.data, 0, &field, &index), ds);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(f.dataINbyPN(b.data, ds, 2), 0);
    const unsigned short* name = f.DataSetItemName(b.data, ds, 1);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name[0], 'a');

    void* c = f.dataCopy(b.data);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(f.DataSetItemsNumber(c, ds), 3);
    // By value: the packed item keeps its curve's pointers at 4-byte places.
    const t_Key* copiedFirst = f.dataKfGet(c, ds, 0)->first;
    const t_Key* firstOfOriginal = kf->first;
    // The copy has keys of its own, so deleting it must leave the original's curve intact.
    EXPECT_NE(copiedFirst, firstOfOriginal);
    f.dataDelete(c);
}

// Fields of several elements after others: every element starts as its type starts, and
// everything the elements own goes with the block (the leak check sees what stays behind).
TEST(DataBlock, EveryElementIsMadeAndFreed)
{
    DForm f;
    const int word = f.fieldAdd(DF_WORD, "w", 2);
    const int s = f.fieldAdd(DF_STRING, "s", 3);
    const int in = f.fieldAdd(DF_INPUTS, "in", 2);
    const int rgb = f.fieldAdd(DF_RGBCOLOR, "c", 3);
    const int fa = f.fieldAdd(DF_FLOATA, "a", 2);
    f.paramSetDimensions(fa, 10, 20, 0);
    const int buf = f.fieldAdd(DF_BUFFER, "b", 2);
    void* d = f.dataCreate();
    ASSERT_NE(d, nullptr);
    EXPECT_GE(f.dataInputsNumber(d), 1);
    // The first colour element sets the number of components expected of the other two, so an
    // element missed during creation shows up here.
    const unsigned q = f.dataKfGet(d, rgb, 0)->quantity;
    EXPECT_GT(q, 1u);
    for (int e = 0; e < 3; ++e) {
        SCOPED_TRACE(e);
        EXPECT_EQ(f.dataKfGet(d, rgb, e)->quantity, q);
        ASSERT_EQ(f.dataStringSet(d, s, e, "text"), 1);
        double v[3] = {0.25, 0.5, 0.75};
        ASSERT_EQ(f.dataVectorSet(d, rgb, e, 1.0, v), 1);
    }
    for (int e = 0; e < 2; ++e) {
        SCOPED_TRACE(e);
        double lo = 0, hi = 0;
        ASSERT_EQ(f.dataFloatABottomTopGet(d, fa, e, &lo, &hi), 1);
        EXPECT_EQ(lo, 10);
        EXPECT_EQ(hi, 20);
        double v[3] = {15, 0, 0};
        ASSERT_EQ(f.dataVectorSet(d, fa, e, 0.0, v), 1);
        uint8_t bytes[12] = {1, 2, 3};
        ASSERT_EQ(f.dataAllocbufSet(d, buf, e, bytes, 12), 1);
        EXPECT_EQ(f.dataIntGet(d, word, e), 0);
    }
    // Each string, curve and buffer element now owns memory, so a release that stopped at the
    // first element would leave some of it behind.
    f.dataDelete(d);
}
