// Media records: one media file (or numbered picture sequence) as the editor knows it.
#pragma once

#include <QString>
#include <cstdint>
#include <cstdio>

#include "velmira/xorecords.h" // t_TwMedia, t_TwMediaStream

class TwPlugIFormat;

enum : uint16_t {
    XO_REC_MEDIA = 0xCF47,
    XO_REC_MEDIA_RAW = 0xCF45,
};

t_TwMedia* TwMediaCreate(unsigned kinds);
void TwMediaInit(t_TwMedia* m);
void TwMediaDelete(t_TwMedia* m);
t_TwMedia* TwMediaCopy(t_TwMedia* dst, const t_TwMedia* src);
int TwMediaStreamAdd(t_TwMedia* m, unsigned kind);
int TwMediaStreamGet(const t_TwMedia* m, unsigned kind);
int TwMediaCompare(const t_TwMedia* a, const t_TwMedia* b);
int TwMediaGetSet(t_TwMedia* m, unsigned stream, int set, const char* name, char* text, double* number,
                  unsigned* integer);
int TwMediaIsOnline(t_TwMedia* m, QString* message);
int TwMediaIsUptodate(t_TwMedia* m);
int TwMediaRemake(t_TwMedia* m);
int TwMediaSave(FILE* f, t_TwMedia* m);
t_TwMedia* TwMediaLoad(FILE* f, t_TwMedia* m);

// The record's input format (only while it is still registered), and setting it.
TwPlugIFormat* TwMediaFormat(const t_TwMedia* m);
void TwMediaSetFormat(t_TwMedia* m, TwPlugIFormat* format);
