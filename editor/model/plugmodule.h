// Plug-in libraries (TwPlugModule) and the common base of every registry entry (TwPlug).
#pragma once

#include <QDir>
#include <QString>
#include <cstdint>
#include <memory>

class QLibrary;
class QTranslator;

using TwDiagFunc = void (*)(QString text, int level);

// Writes the text and a newline to standard output.
void defaultdiagfunc(QString text, int level);

// The loader's name rule (the loader is the host's, loader.cpp): the file name (after the last '/', '\' or ':') is not
// empty, ends in "so" and starts with "libxol." in any case.
bool TwPlugNameTest(const QByteArray& path);

class TwPlugModule {
public:
    TwPlugModule(QString path, TwDiagFunc diag);
    ~TwPlugModule();
    TwPlugModule(const TwPlugModule&) = delete;
    TwPlugModule& operator=(const TwPlugModule&) = delete;

    // The loader (the host's): loads every plug-in library in dir and its sub-folders; returns
    // the number loaded.
    static int loadPlugins(QDir dir, TwDiagFunc diag);
    bool load(QString* unused);

    TwDiagFunc diagfunc;
    TwPlugModule* next = nullptr;
    TwPlugModule* prev = nullptr;
    QLibrary* library = nullptr;
    QString path;
    QTranslator* translator = nullptr; // made by the first translation request

    static TwPlugModule* modules;
    static int CT_PLUGLOAD;

private:
    static int walk(const QString& absDir, TwDiagFunc diag, QStringList& visiting);
};

class TwPlug {
public:
    TwPlug(QString name, const char* sign, unsigned version, TwPlugModule* module);
    virtual ~TwPlug();
    TwPlug(const TwPlug&) = delete;
    TwPlug& operator=(const TwPlug&) = delete;

    // From `from` itself (the head when null): the first entry with that signature and, when
    // version is not 0, that version.
    static TwPlug* findNext(TwPlug* from, const char* sign, unsigned version);

    // Declares the host's model-level script interface (once per run); the host's (scriptenv.cpp).
    static void initScriptEnvironment();

    // The part of the name after its last "/".
    QString shortName() const;

    TwPlug* next = nullptr;
    TwPlug* prev = nullptr;
    QString name;
    QString description;
    char* sign = nullptr;
    unsigned version = 0;
    bool hasCode = false;
    bool visible = true;
    TwPlugModule* module = nullptr;

    static TwPlug* plugins;
};

// Reports through a module's callback (nothing without a module).
void TwPlugDiag(TwPlugModule* module, const QString& text, int level);
// Reports at level 1 that an entry was loaded: "<kind> loaded: '<name>'".
void TwPlugDiagLoaded(TwPlugModule* module, const char* kind, const QString& name);
