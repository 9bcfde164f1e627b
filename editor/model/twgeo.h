// Vector shapes of a timeline: vertices, contours and groups of a registered shape type.
//
// A shape's data block (its type's form) holds its key-framed position, rotation and scale
// curves and the fields of its kind. A shape may have a link parent whose absolute transform it
// inherits; contours and groups refer to their members through vertex lists. References are
// pointers in memory and shape numbers in files. The caller holds the model lock.
#pragma once

#include <QString>
#include <cstdint>
#include <cstdio>

#include "dform.h"
#include "twproject.h"

class TwGeoType;
class TwClip;
class VmTimeline;

// Inheritance flags: a set bit keeps that part of the parent's transform out.
enum : uint32_t {
    TW_GEO_NOROT_X = 0x80000,
    TW_GEO_NOROT_Y = 0x100000,
    TW_GEO_NOROT_Z = 0x200000,
    TW_GEO_NOSCALE_X = 0x400000,
    TW_GEO_NOSCALE_Y = 0x800000,
    TW_GEO_NOSCALE_Z = 0x1000000,
};

constexpr double TW_GEO_INVALID_TIME = 1.5e308;
constexpr double pi180 = 0.017453292519943295;

struct TwGeo {
    // A shape of the type; its data block is made with the form's defaults and the position,
    // rotation and scale curves are those of the fields so named.
    explicit TwGeo(TwGeoType* type);
    ~TwGeo();
    TwGeo(const TwGeo&) = delete;
    TwGeo& operator=(const TwGeo&) = delete;

    DForm* form() const;

    // Containment and naming.
    static TwGeo* findByNumber(TwGeo* first, int number);
    void remove();
    int show(int mode, int recursive);
    int isEditedSubtree() const;
    int isKey(double t) const;
    int containsDirect(TwGeo* g) const;
    int subgeoGet(TwGeo** array, int capacity) const;
    int isPartOf(TwGeo* container) const;
    int paramGeoSet(int field, int index, TwGeo* g);
    TwGeo* paramGeoGet(int field, int index) const;
    int usedInClip(TwClip* clip) const;
    int usedInClips() const;
    void NameGen(const QString& base, VmTimeline* tl);
    t_Keyfloat* anitrackKfGet(int index) const;

    // Transforms and links.
    int count(double t);
    void posGet(double t, double* x, double* y, double* z);
    int posSet(double t, double x, double y, double z, int mode);
    int rectHullGet(double t, double* r);
    void pivotCenter(double t, int mode);
    int link(TwGeo* parent, double t, int mode);
    int unlink(double t, int mode);
    void invalidate() { transformTime = TW_GEO_INVALID_TIME; }

    // Records, copies and deletion.
    TwGeo* copy() const;
    TwGeo* copyWithSubgeo(VmTimeline* tl, TwClip* clip);
    static void deleteProperly(TwGeo* g, int recursive);
    int linksRestore(TwGeo* first, TwGeo* second);
    int linksRestore(TwGeo** table, int size);
    int save(FILE* f);
    static TwGeo* Load(FILE* f, int version);
    static int tlLoad(FILE* f, VmTimeline* tl);

    static int scriptInit();

    // Fields, in order.
    TwGeoType* type;
    void* data = nullptr;
    void* reserved0 = nullptr;
    QString name;
    TwGeo* parent = nullptr;
    TwGeo* next = nullptr;
    TwGeo* prev = nullptr;
    TwGeo* master = nullptr;
    int32_t parentNumber = 0;
    int32_t masterNumber = 0;
    uint32_t inherit = 0;
    int32_t number = 0;
    uint32_t reserved1 = 0;
    VmTimeline* timeline = nullptr;
    TwClip* clip = nullptr;
    t_Keyfloat* pos = nullptr;
    t_Keyfloat* rot = nullptr;
    t_Keyfloat* scale = nullptr;
    uint8_t hidden = 0;
    uint8_t keyViewMark = 0;
    uint8_t selected = 0;
    uint8_t edited = 0;
    uint8_t uiMarks[4] = {0, 0, 0, 0};
    uint8_t attachRoot = 0;
    uint8_t extraMark = 0;
    double transformTime = TW_GEO_INVALID_TIME;
    double absPos[3] = {0, 0, 0};
    double absScale[3] = {1, 1, 1};
    double absRot[3] = {0, 0, 0};
    double matrix[4] = {1, 0, 0, 1};
};

// The kinds add no fields: their operations take the shape.
struct TwGeoVertex {
    static int FIELD_POS, FIELD_ROT, FIELD_SCALE, FIELD_V, FIELD_W;
    static t_Keyfloat* VKfGet(TwGeo* g);
    static t_Keyfloat* WKfGet(TwGeo* g);
    static void vectorsGet(TwGeo* g, double t, double* V, double* W);
    static void vectorsSet(TwGeo* g, double t, const double* V, const double* W);
    static void vectorsSwap(TwGeo* g);
    static void Scale(TwGeo* g, double fx, double fy, double t, int mode);
};

struct TwGeoContour {
    static int FIELD_POS, FIELD_ROT, FIELD_SCALE, FIELD_CLOSED, FIELD_VLIST;
    static _TwGeoListItem* vlistGet(TwGeo* g);
    static void vlistSet(TwGeo* g, _TwGeoListItem* head);
    static int isClosed(TwGeo* g);
    static void setClosed(TwGeo* g, bool closed);
    static int VertexRemove(TwGeo* g, TwGeo* vertex);
    static _TwGeoListItem* EdgeFind(TwGeo* g, double x, double y, double t);
    static void SplitXy(TwGeo* g, double t, double s, double* out);
    static double SplitFind(TwGeo* g, double x, double y, double t);
    static TwGeo* VertexInsert(TwGeo* g, double s, double t);
    static void PivotCenter(TwGeo* g, double t);
    static void Reorder(TwGeo* g);
};

struct TwGeoGroup {
    static int FIELD_POS, FIELD_ROT, FIELD_SCALE, FIELD_VLIST;
    static _TwGeoListItem* vlistGet(TwGeo* g);
    static void vlistSet(TwGeo* g, _TwGeoListItem* head);
    static int GeoAdd(TwGeo* g, TwGeo* member);
    static int GeoRemove(TwGeo* g, TwGeo* member);
};

// A named kind of curve shared by shape types ("Position", "Rotation", ...).
struct TwAnitrackEnrol {
    TwGeoType* type;
    int field;
    TwAnitrackEnrol* next;
};

struct TwAnitrack {
    QString name;
    TwAnitrack* next = nullptr;
    TwAnitrack* prev = nullptr;
    int32_t index = 0;
    TwAnitrackEnrol* enrols = nullptr;

    static int enroll(TwGeoType* type, const QString& name, int field);
    static TwAnitrack* byindex(int index);
    t_Keyfloat* kf(const TwGeo* g) const;

    static TwAnitrack* list;
    static int cnt;
};

// The head of a shape list element (blocks are packed, so read and written bytewise).
_TwGeoListItem* TwGeoListHead(const DForm* df, void* block, int field, int q);
void TwGeoListHeadSet(const DForm* df, void* block, int field, int q, _TwGeoListItem* head);

extern TwGeoType* TwGeoTypeVertex;
extern TwGeoType* TwGeoTypeContour;
extern TwGeoType* TwGeoTypeGroup;

// Interior samples per segment and the Hermite basis table filled when the contour type is declared.
constexpr int STEPS = 10;
extern double TwGeoBasisT[50][4];

int TwGeoTypesInit();
int TwGeoTypeVertexDeclare();
int TwGeoTypeContourDeclare();
int TwGeoTypeGroupDeclare();

TwGeo* TwGeoVertexCreate();
TwGeo* TwGeoContourCreate();
TwGeo* TwGeoGroupCreate();

double TwGeoVertexDistant(TwGeo* g, double t, double x, double y);
double TwGeoContourDistant(TwGeo* g, double t, double x, double y);
double TwGeoGroupDistant(TwGeo* g, double t, double x, double y);
int TwGeoContourRectHull(TwGeo* g, double t, double* r);
int TwGeoGroupRectHull(TwGeo* g, double t, double* r);
using TwGeoCurveCb = int (*)(void* ctx, double* p0, double* p1, double* v, double* w);
int TwGeoContourCurvesEnum(TwGeo* g, double t, int closedOnly, TwGeoCurveCb cb, void* ctx);
int TwGeoGroupCurvesEnum(TwGeo* g, double t, int closedOnly, TwGeoCurveCb cb, void* ctx);
int TwGeoContourSubEnum(TwGeo* g, int (*cb)(TwGeo*, TwGeo**, void*), void* ctx);
int TwGeoContourVertexAdd(TwGeo* contour, TwGeo* vertex);
TwGeo* TwGeoContourCreateEmpty(VmTimeline* tl, const char* name, double t);
TwGeo* TwGeoGroupCreateEmpty(VmTimeline* tl, const QString& base, double t);
TwGeo* TwGeoContourCreateCircle(VmTimeline* tl, const QString& base, double t, const double* centre, double r);
int TwGeoTypeContourScriptInit();
