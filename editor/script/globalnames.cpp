// The global variables and types by name: an index of the two global lists, kept up to date as
// records are linked and unlinked and made again after any other change (a type named, a list
// emptied), so lookups by name touch only the records of that name instead of every global.
#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "script_internal.h"

namespace {

// Unnamed types by the type they derive from and their kind.
struct Derived {
    const _mytype* base;
    intptr_t kind;
    bool operator==(const Derived& o) const { return base == o.base && kind == o.kind; }
};
struct DerivedHash {
    size_t operator()(const Derived& d) const
    {
        return std::hash<const void*>()(d.base) ^ size_t(d.kind) * 0x9e3779b9u;
    }
};

// Names are looked up by the text they point at, without making a string of it first.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const
    {
        uint64_t h = 0xcbf29ce484222325u; // FNV-1a: the names are short
        for (unsigned char c : s) h = (h ^ c) * 0x100000001b3u;
        return size_t(h);
    }
};
template <typename T>
using ByName = std::unordered_map<std::string, std::vector<T*>, NameHash, std::equal_to<>>;

struct GlobalNames {
    uint64_t builtFor = 0;   // the generation the maps describe
    ByName<_myvar> vars;     // in list order
    ByName<_mytype> types;   // named types, in list order
    std::unordered_map<Derived, std::vector<_mytype*>, DerivedHash> unnamed;
};

uint64_t g_generation = 1;
// Counts every change of the maps (a record linked or unlinked, the index made stale): a
// lookup kept with the count it was made at still holds while the count is the same.
uint64_t g_changes = 1;

GlobalNames& names()
{
    static GlobalNames* n = new GlobalNames; // never destroyed: lookups may run at exit
    return *n;
}

GlobalNames& current()
{
    GlobalNames& n = names();
    if (n.builtFor != g_generation) [[unlikely]] {
        n.vars.clear();
        n.types.clear();
        n.unnamed.clear();
        for (_myvar* v = GlobalVars; v; v = v->next)
            if (v->name) n.vars[v->name].push_back(v);
        for (_mytype* t = GlobalTypes; t; t = t->next)
            if (t->name)
                n.types[t->name].push_back(t);
            else
                n.unnamed[{t->base, t->kind}].push_back(t);
        n.builtFor = g_generation;
    }
    return n;
}

template <typename Map>
const typename Map::mapped_type* named(const Map& map, const char* name)
{
    const auto at = map.find(std::string_view(name));
    return at == map.end() ? nullptr : &at->second;
}

} // namespace

void ScriptNamesChanged()
{
    EngineHold hold;
    ++g_generation;
    ++g_changes;
}

// The common changes keep a current index current: a record linked at the head of its list comes
// first among those of its name, an unlinked one leaves. An index already out of date is made
// again from the lists at the next lookup.
namespace {
GlobalNames* fresh()
{
    GlobalNames& n = names();
    return n.builtFor == g_generation ? &n : nullptr;
}
} // namespace

void ScriptNamesVarLinked(_myvar* v)
{
    EngineHold hold;
    ++g_changes;
    GlobalNames* n = fresh();
    if (!n) return;
    if (!v->name) return ScriptNamesChanged();
    std::vector<_myvar*>& same = n->vars[v->name];
    same.insert(same.begin(), v);
}

void ScriptNamesVarUnlinked(_myvar* v)
{
    EngineHold hold;
    ++g_changes;
    GlobalNames* n = fresh();
    if (!n) return;
    const auto at = v->name ? n->vars.find(v->name) : n->vars.end();
    if (at == n->vars.end()) return ScriptNamesChanged();
    std::vector<_myvar*>& same = at->second;
    same.erase(std::remove(same.begin(), same.end(), v), same.end());
    if (same.empty()) n->vars.erase(at);
}

void ScriptNamesTypeLinked(_mytype* t)
{
    EngineHold hold;
    ++g_changes;
    GlobalNames* n = fresh();
    if (!n) return;
    std::vector<_mytype*>& same = t->name ? n->types[t->name] : n->unnamed[{t->base, t->kind}];
    same.insert(same.begin(), t);
}

const std::vector<_myvar*>* ScriptGlobalVarsNamed(const char* name)
{
    return name ? named(current().vars, name) : nullptr;
}

const std::vector<_myvar*>* ScriptGlobalVarsNamed(ScriptNameLookup& kept)
{
    if (kept.changes != g_changes) {
        kept.vars = ScriptGlobalVarsNamed(kept.name);
        kept.changes = g_changes;
    }
    return kept.vars;
}

const std::vector<_mytype*>* ScriptGlobalTypesNamed(const char* name)
{
    return name ? named(current().types, name) : nullptr;
}

const std::vector<_mytype*>* ScriptGlobalTypesUnnamed(const _mytype* base, int kind)
{
    const auto& map = current().unnamed;
    const auto at = map.find({base, intptr_t(kind)});
    return at == map.end() ? nullptr : &at->second;
}
