// Crash recovery: the snapshot files of runs that did not end are found at start-up, one group
// per run's prefix letters, and the open project is rebuilt from a group's newest snapshot.
// A group whose run lock is held belongs to a live run and is never listed, rebuilt or deleted.
#pragma once

#include <QStringList>
#include <cstdio>

// One path a lost project ("<temp>/<letters><nnnnn>.sav", its newest snapshot), in the order of
// the letters.
QStringList XoThereAreLostProjects();
// 1 when a lost project was rebuilt and is now the open project; 0 otherwise.
int XoRecoverLostProjects();
// Deletes the snapshots of every lost project; the number of files deleted.
int XoDeleteLostProjects();
// Rebuilds the open project from a snapshot opened at its start; 1 when rebuilt.
int XosbNewByRecover(FILE* file, const char* path);
