// Script natives on shapes.
#pragma once

#include "scriptengine.h"

extern "C" {
// Natives with count and args check the length themselves, which is how the two position setters
// can take an optional sixth argument.
int myGeoWName(_scriptinfo* si, _myretval* rv, int count, void** args);
int myGeoPosition(_scriptinfo* si, _myretval* rv, int count, void** args);
int myGeoPositionAbs(_scriptinfo* si, _myretval* rv, int count, void** args);
int myGeoPositionSet(_scriptinfo* si, _myretval* rv, int count, void** args);
int myGeoPositionAbsSet(_scriptinfo* si, _myretval* rv, int count, void** args);
// Has one typed pointer per argument, so an absent value shows as a null pointer instead of a
// smaller count.
int myXoGeoMove(_scriptinfo* si, _myretval* rv, void* geo, float* t, float* x, float* y, float* z);
int myXoGeoPosition(_scriptinfo* si, _myretval* rv, void* geo, float* t);
int myTwGeoHull(_scriptinfo* si, _myretval* rv, int count, void** args);
int myTwGeoCopy(_scriptinfo* si, _myretval* rv, int count, void** args);
}
