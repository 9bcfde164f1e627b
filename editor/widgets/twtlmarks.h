// A timeline's named markers: a list sorted by time, saved as 0xCF4D records.
#pragma once

#include <QString>
#include <cstdint>
#include <cstdio>

class TwtlMarks;

enum : uint16_t {
    TW_REC_MARKER = 0xCF4D,
    TW_REC_MARKER_ID = 0xCF17,
    TW_REC_MARKER_TIME = 0xCF36,
    TW_REC_MARKER_NAME = 0xCF1A,
};

class TwtlMark {
public:
    TwtlMark() = default;
    // Unlinks the marker from its list.
    ~TwtlMark();
    TwtlMark(const TwtlMark&) = delete;
    TwtlMark& operator=(const TwtlMark&) = delete;

    // Sets the time and keeps the list sorted: among equal times a marker moved earlier lands
    // after them, one moved later before them.
    void move(double t);
    // Null stream: the record size, 38 + 2 * name units. Otherwise 1, or 0 when a write fails.
    int save(FILE* f, QString* err) const;

    double time = 0;
    QString name;
    int selected = 0;
    unsigned id = 0;
    int moving = 0; // work flag of group moves; the list never reads it
    TwtlMark* next = nullptr;
    TwtlMark* prev = nullptr;
    TwtlMarks* marks = nullptr;

private:
    friend class TwtlMarks;
    void unlink();
    void linkAfter(TwtlMark* p);
    void linkBefore(TwtlMark* p);
};

class TwtlMarks {
public:
    TwtlMarks() = default;
    ~TwtlMarks();
    TwtlMarks(const TwtlMarks&) = delete;
    TwtlMarks& operator=(const TwtlMarks&) = delete;

    int number() const;
    unsigned findMaxId() const;
    // Position n in time order; n below 1 gives first, past the end null.
    TwtlMark* find(int n) const;
    // 1 when a marker lies within 1e-5 s of t.
    int isMarkIn(double t) const;
    int selNumber() const;
    int delSelected();
    // A new unselected marker placed right after the first marker of an equal time; null when
    // it cannot be made.
    TwtlMark* add(unsigned id, double time, QString name);
    // Reads one record at the file position; a record of another type is passed by (1, nothing
    // added). 0 with "File read error" or "Memory allocation error" in *err; -1 with "Illegal
    // file format" when the marker's time is off the time axis (0 to 356400 s), which refuses
    // the file.
    int load(FILE* f, QString* err);
    // Null stream: the sum of the record sizes. Otherwise every marker in order; 0 at the first
    // failure.
    int save(FILE* f, QString* err) const;
    // Replaces the markers with copies of other's, in its order, selection included; 0 (and an
    // empty list) when one cannot be made.
    int copyFrom(const TwtlMarks& other);

    TwtlMark* first = nullptr;
};
