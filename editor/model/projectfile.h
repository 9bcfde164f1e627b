// Effect references of project files: the 0xCF01 list of 0xCF02 entries.
//
// The savers and readers of projects, timelines, tracks and clips are members of their classes
// (twproject.h, twclip.h); these two belong to the effect registry and live here until the
// registry offers them.
#pragma once

#include <QString>
#include <cstdio>

class TwEffect;

// Writes one 0xCF02 reference (name, signature, version, form); null stream: its size.
int TwEffectSave(TwEffect* e, FILE* f);
// Reads a 0xCF01 record of references into *list (or the registry, see the .cpp); 1, or 0 with
// err set.
int TwEffectLoadEffects(FILE* f, TwEffect** list, QString* err, int type);
