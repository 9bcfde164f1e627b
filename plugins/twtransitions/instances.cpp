/*
 * Keeps one process-wide table from record address to owner, behind a single mutex, so a word can
 * be checked by its address alone.
 */
#include "instances.h"

#include <mutex>
#include <unordered_map>

namespace tw {

namespace {

std::mutex g_lock;
std::unordered_map<const void*, Owner>& records()
{
    // Never destroyed, so calls during process exit still find it.
    static auto* map = new std::unordered_map<const void*, Owner>;
    return *map;
}

} // namespace

void adopt(void* record, Owner owner)
{
    std::lock_guard<std::mutex> hold(g_lock);
    records()[record] = owner;
}

void release(void* record)
{
    std::lock_guard<std::mutex> hold(g_lock);
    records().erase(record);
}

bool owns(const void* word, Owner owner)
{
    if (!word) return false;
    std::lock_guard<std::mutex> hold(g_lock);
    const auto it = records().find(word);
    return it != records().end() && it->second == owner;
}

} // namespace tw
