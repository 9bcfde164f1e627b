// Program, home, configuration and temporary paths; 8-bit path helpers.
//
// Paths use "/" inside the program; "\" from older data counts as a separator too. Every buffer
// a path function fills holds XO_PATH_SIZE bytes; a result that would not fit is refused (null or
// 0, the buffer left unchanged) instead of being cut or overrun.
#pragma once

#include <QString>

constexpr int XO_PATH_SIZE = 384;

// Filled once at start-up by the kernel (names) or on first use (the last three).
extern char host_appname[128];     // "Velmira"
extern char host_appnamever[128];  // "Velmira 5.5.7"
extern char vcomfname[256];        // "vmedit"
extern char fn_host[XO_PATH_SIZE]; // program file
extern char pt_user[XO_PATH_SIZE]; // home directory
extern char pt_host[XO_PATH_SIZE]; // program directory
extern char fn_cfg[XO_PATH_SIZE];  // home directory's configuration file
extern char pt_temp[XO_PATH_SIZE]; // temporary directory

// Copy into dst (at least XO_PATH_SIZE bytes) and return dst, or return the internal buffer
// when dst is null.
char* pathHostFileName(char* dst);
char* pathUserPath(char* dst);
char* pathHostPath(char* dst);
char* pathConfigFileName(char* dst);
char* pathTempPath(char* dst); // creates the directory (0755) when missing
QString pathHostName();
QString pathHostNameVer();

void pathGoodSlashes(char* path);
void pathGoodSlashes(QString& path);
char* pathToCaps(char* path);
char* pathRemoveLeadingSpaces(char* path);
char* pathMakeCanonical(char* path);  // leaves the path unchanged
int pathIsRelative(const char* path); // always 0
void pathAddSlash(char* path);
void pathAddSymbol(char* path, char c);
void pathRemSlash(char* path);

char* pathExtractPath(const char* src, char* dst); // dst null: works in place on src
char* pathExtractName(const char* src, char* dst);
char* pathExtractExt(const char* src, char* dst);
void pathExplodeFileName(const char* src, char* dir, char* name, char* ext);
char* pathAssembleFileName(char* dst, const char* dir, const char* name, const char* ext);
char* pathModuleName(char* path);
const char* pathModuleName(const char* path);
QString pathModuleName(const QString& path);

// Expands a leading "<hostdir>" or "<homedir>" of src into dst (src and dst may be the same
// buffer). Returns dst; null for a null src or when the expansion does not fit.
char* pathTranslate(const char* src, char* dst);
// With flag 0 rewrites path in place as "<hostdir>/" plus a path relative to the program
// directory; 1 when rewritten, 0 when left unchanged.
int pathMakeRelative(char* path, int flag);
// -1 when name holds a "/" (copied), 1 when found along PATH (full name copied), 0 otherwise.
int searchFileInEnvPath(const char* name, char* dst);
// The program's own file name from argv[0], a symbolic link replaced by its target.
void pathGetHostFileName(const char* argv0, char* dst);
