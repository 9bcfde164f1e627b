// The 51 declarations through the real loader, script engine and effect registry, against a
// golden description written from the transitions' tables; Init defaults read back.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <fstream>
#include <map>

#include "dform.h"
#include "effect.h"
#include "harness.h"

namespace {

// Parses the file afresh on each call. EXPECT_TRUE only records a failed open and lets execution
// go on, so the caller then gets an empty array and a loop over it runs zero times.
QJsonArray golden()
{
    QFile f(QStringLiteral(TW_GOLDEN "/declarations.json"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(f.readAll()).array();
}

// A null text becomes a null QString, which compares equal to an empty one, so a text the host
// leaves out matches a golden entry that is empty or absent.
QString wide(const unsigned short* text)
{
    return text ? QString::fromUtf16(reinterpret_cast<const char16_t*>(text)) : QString();
}

// An unknown kind makes at() throw in expectField, which fails the test. Alpha takes its own
// branch there, since a curve type is accepted for it as well.
const std::map<QString, int> kKinds = {{"Selector", DF_SELECTOR}, {"Long", DF_LONG},     {"Bool", DF_BOOL},
                                       {"RGBcolor", DF_RGBCOLOR}, {"FloatA", DF_FLOATA}, {"Alpha", DF_FLOATA}};

// Parts are compared whole and untrimmed, so the golden string must have no blanks around the bar.
// Any other word, XodfNone included, adds 0.
unsigned flagsOf(const QString& s)
{
    unsigned v = 0;
    for (const QString& part : s.split('|'))
        v |= part == "XodfMinLimit"    ? XodfMinLimit
             : part == "XodfMaxLimit"  ? XodfMaxLimit
             : part == "XodfHideCurve" ? XodfHideCurve
                                       : 0u;
    return v;
}

// A field of the form against its golden description.
void expectField(DForm* df, int id, const QJsonObject& g, const QString& where)
{
    const QString name = g["name"].toString();
    SCOPED_TRACE((where + " field " + name).toStdString());
    // The ASSERT macros leave only this function: the calling test goes on with its next field.
    // This one keeps the accessors below from being called with an id past the end.
    ASSERT_LT(id, df->fieldsNumber());
    EXPECT_EQ(QString::fromUtf8(df->paramName(id)), name);
    const QString kind = g["kind"].toString();
    if (kind == "Alpha")
        EXPECT_TRUE(df->paramType(id) == DF_FLOATA || DFisCurve(df->paramType(id))) << df->paramType(id);
    else
        EXPECT_EQ(df->paramType(id), kKinds.at(kind));
    EXPECT_EQ(wide(df->paramDisplayName(id)), g["label"].toString());
    EXPECT_EQ(wide(df->paramHelp(id)), g["help"].toString());
    // The host limits colour fields to 0..255 and opacity curves to 0..1 on its own.
    const unsigned hostLimits = kind == "RGBcolor" || kind == "Alpha" ? unsigned(XodfMinLimit | XodfMaxLimit) : 0u;
    // Only the low byte is compared. The host's own limits are cleared on the actual side alone,
    // so the golden flags of a colour or Alpha field must not list them.
    EXPECT_EQ(df->paramFlags(id) & 0xFFu & ~hostLimits, flagsOf(g["flags"].toString()));
    // The range is checked only where the golden entry has a low; high must then be there too, as
    // a missing key would read as 0.
    if (g.contains("low")) {
        double low = 0, high = 0;
        df->paramDimensions(id, &low, &high);
        EXPECT_EQ(low, g["low"].toDouble());
        EXPECT_EQ(high, g["high"].toDouble());
    }
    const QJsonArray items = g["items"].toArray();
    // Runs for every kind: an entry without items yields an empty array, so such a field must
    // report 0 selector items.
    ASSERT_EQ(df->selectorItems(id), items.size());
    for (int k = 0; k < items.size(); ++k) {
        char* n = nullptr;
        // 99 differs from the index of any item in a list this short, so a call that leaves value
        // unset fails the comparison with k.
        unsigned value = 99, flags = 0;
        unsigned short* dname = nullptr;
        df->selectorItemGet(id, k, &n, &value, &flags, &dname);
        EXPECT_EQ(value, unsigned(k));
        EXPECT_EQ(dname ? wide(dname) : QString::fromUtf8(n), items[k].toString());
    }
}

} // namespace

TEST(Declarations, XoDeclareDeclaresTheTableInOrder)
{
    const twtest::DeclRun run = twtest::declareAgain();
    EXPECT_EQ(run.result, 51);
    std::vector<std::string> signs;
    for (const std::string& t : run.texts) {
        // The searched text is 12 characters long, so at + 12 is the first character of the sign
        // and the next quote ends it. With at = 0 and the sign Peel, the quote stands at 16 and
        // the length is 16 - 0 - 12 = 4.
        const size_t at = t.find("obj.Sign = \"");
        if (at != std::string::npos) signs.push_back(t.substr(at + 12, t.find('"', at + 12) - at - 12));
    }
    const QJsonArray g = golden();
    ASSERT_EQ(signs.size(), 51u);
    for (int i = 0; i < 51; ++i) EXPECT_EQ(signs[size_t(i)], g[i].toObject()["sign"].toString().toStdString()) << i;
    // Every declaration ends in its EffectAdd, and the help of TransType names field id 2.
    int adds = 0, helps = 0;
    for (const std::string& t : run.texts) {
        adds += t == "EffectAdd( obj );";
        // rfind with position 0 tries the start of the text only, so this is a prefix test;
        // whatever follows the call is ignored. The EffectAdd text above must match in full.
        helps += t.rfind("XoDataFieldHelpbyId( &obj.df, 2, (word *)ADDR );", 0) == 0;
    }
    EXPECT_EQ(adds, 51);
    EXPECT_EQ(helps, 51);
}

TEST(Declarations, RegistryHoldsEveryFieldAsDeclared)
{
    twtest::host();
    for (const QJsonValue& v : golden()) {
        const QJsonObject g = v.toObject();
        const QString sign = g["sign"].toString();
        SCOPED_TRACE(sign.toStdString());
        TwEffect* e = twtest::effect(sign.toUtf8().constData());
        // A missing effect ends the whole test here, because everything below reads through e.
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->name, g["name"].toString());
        EXPECT_EQ(e->description, g["description"].toString());
        EXPECT_TRUE(e->isTransition());
        EXPECT_EQ(e->version, 1u);
        EXPECT_NE(e->InitFunction, nullptr);
        EXPECT_NE(e->RenderVideoFunctionRT, nullptr);
        // Just these two declarations must register a DeleteUserData function; for the rest the
        // pointer has to be null.
        const bool ownData = g["decl"] == "XoDeclareFractal" || g["decl"] == "XoDeclareSmoulderingPaper";
        EXPECT_EQ(e->DeleteUserData != nullptr, ownData);
        ASSERT_NE(e->df, nullptr);
        const QJsonArray fields = g["fields"].toArray();
        // Ids 0 to 2 are the two inputs and TransType, which the golden fields leave out, so entry
        // k has id 3 + k. SharpTines of Spin Away is entry 5 and thus id 8.
        ASSERT_EQ(e->df->fieldsNumber(), 3 + fields.size());
        EXPECT_STREQ(e->df->paramName(0), "InputA");
        EXPECT_STREQ(e->df->paramName(1), "InputB");
        EXPECT_EQ(e->df->paramType(0), DF_INPUT);
        EXPECT_EQ(e->df->paramType(1), DF_INPUT);
        EXPECT_EQ(e->inputsNumber(), 2);
        // TransType is put into the shape of a golden field so that expectField can check it too.
        // Only its item texts differ by transition and come from the file.
        QJsonObject order{{"name", "TransType"},   {"kind", "Selector"},
                          {"label", "Transition"}, {"help", "Specifies the order the clips will change."},
                          {"flags", "XodfNone"},   {"items", g["order"]}};
        expectField(e->df, 2, order, sign);
        for (int k = 0; k < fields.size(); ++k) expectField(e->df, 3 + k, fields[k].toObject(), sign);
        // The plug-in exports each declaration function under its table name.
        EXPECT_NE(twtest::entry(g["decl"].toString().toUtf8().constData()), nullptr);
    }
}

TEST(Declarations, InitSetsTheDefaults)
{
    for (const QJsonValue& v : golden()) {
        const QJsonObject g = v.toObject();
        const QString sign = g["sign"].toString();
        SCOPED_TRACE(sign.toStdString());
        twtest::Clip c(sign.toUtf8().constData());
        ASSERT_NE(c.fx, nullptr);
        // Values that are not defaults, so that the Init must write each one.
        XoHostFunctions* t = c.table();
        t_XoHostInfo* h = c.hi();
        // TransType starts at 1, so reading 0 after init() shows that the Init wrote it.
        t->myParamIntSet(h, 2, 0, 1);
        const QJsonArray fields = g["fields"].toArray();
        for (int k = 0; k < fields.size(); ++k)
            if (fields[k].toObject().contains("default")) t->myParamIntSet(h, 3 + k, 0, 3);
        EXPECT_EQ(c.init(), 1);
        EXPECT_EQ(t->myParamIntGet(h, 2, 0), 0);
        for (int k = 0; k < fields.size(); ++k) {
            const QJsonObject f = fields[k].toObject();
            const int id = 3 + k;
            SCOPED_TRACE(f["name"].toString().toStdString());
            if (f.contains("default")) EXPECT_EQ(t->myParamIntGet(h, id, 0), f["default"].toInt());
            if (f.contains("colour")) {
                // The start values reveal a getter that writes nothing, unless the default is
                // exactly 1, 2, 3. Golden colours are stored in the order b, g, r; alpha is not
                // compared.
                _color_t col{1, 2, 3, 77};
                t->myParamColorRGBGet(h, id, 0, &col, 1.0);
                const QJsonArray bgr = f["colour"].toArray();
                EXPECT_EQ(col.b, bgr[0].toInt());
                EXPECT_EQ(col.g, bgr[1].toInt());
                EXPECT_EQ(col.r, bgr[2].toInt());
            }
            // Each key is a pair of position and expected value. A field without keys gives an
            // empty array and skips the loop.
            for (const QJsonValue& key : f["keys"].toArray()) {
                const double at = key.toArray()[0].toDouble(), want = key.toArray()[1].toDouble();
                EXPECT_NEAR(t->myParamFloatGet(h, id, 0, at), want, 1e-6) << "at " << at;
            }
        }
    }
}

// Whole statement sequences of three declarations with their exceptions (no blank before the
// parenthesis, a colour field named after the transition, other item texts, hidden curves).
TEST(Declarations, GoldenStatementTexts)
{
    const twtest::DeclRun run = twtest::declareAgain(true);
    const std::pair<const char*, const char*> cases[] = {
        {"Corner Zoom(Vm plug-in SDK effect)", "cornerzoom.txt"},
        {"Spin Away (Vm plug-in SDK effect)", "spinaway.txt"},
        {"Peel (Xo plug-in SDK transition)", "peel.txt"},
    };
    for (const auto& [sign, file] : cases) {
        std::vector<std::string> got;
        // Collecting starts at the statement that holds the sign and runs through the first
        // EffectAdd after it. The closing quote in the search text keeps a sign from matching a
        // longer one that begins alike, and the outer break keeps a second match from being
        // appended.
        for (size_t i = 0; i < run.texts.size(); ++i)
            if (run.texts[i].find(std::string("obj.Sign = \"") + sign + "\"") != std::string::npos) {
                for (size_t k = i; k < run.texts.size(); ++k) {
                    got.push_back(run.texts[k]);
                    if (run.texts[k] == "EffectAdd( obj );") break;
                }
                break;
            }
        // The file holds one statement per line, compared exactly, trailing blanks included. A
        // file that cannot be opened leaves want empty and stops the test at the assertion.
        std::ifstream in(std::string(TW_GOLDEN) + "/" + file);
        std::vector<std::string> want;
        for (std::string line; std::getline(in, line);) want.push_back(line);
        ASSERT_FALSE(want.empty()) << file;
        EXPECT_EQ(got, want) << sign;
    }
}
