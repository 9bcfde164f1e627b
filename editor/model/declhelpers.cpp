/*
 * Gives declaration code and natives a by-name view of script records, and binds host addresses
 * and constants as script globals. The readers build on one another: TwRecordBytes reads the slot,
 * TwRecordMember has the script engine find the field, and the typed readers copy the value out. A
 * null record and a member not found both end as null or 0, so a caller cannot tell them from a
 * member that holds 0.
 */
#include "declhelpers.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "kernelcall.h"
#include "plugmodule.h"

bool TwPlugLoadCheck(_scriptinfo* si, TwPlugModule** module)
{
    auto* block = si ? static_cast<VaVavureComBlock*>(si->context) : nullptr;
    // CT_PLUGLOAD is also the index into pointers below, so a negative value is turned away before
    // it is used.
    if (!block || TwPlugModule::CT_PLUGLOAD < 0 || block->callType != TwPlugModule::CT_PLUGLOAD) return false;
    if (module) *module = static_cast<TwPlugModule*>(block->pointers[TwPlugModule::CT_PLUGLOAD]);
    return true;
}

void* TwRecordBytes(void* slot)
{
    if (!slot) return nullptr;
    void* record;
    std::memcpy(&record, slot, sizeof record);
    return record;
}

void* TwRecordMember(_scriptinfo* si, void* slot, const char* typeName, const char* member)
{
    // The slot itself goes on to the engine, not the address read from it; the read just screens
    // out a null record.
    if (!TwRecordBytes(slot)) return nullptr;
    return ScriptStructPtrFieldPtr(si, slot, typeName, member);
}

const char* TwRecordText(_scriptinfo* si, void* record, const char* typeName, const char* member)
{
    void* at = TwRecordMember(si, record, typeName, member);
    if (!at) return nullptr;
    const char* text;
    // The member holds a pointer; memcpy reads it at whatever alignment the record gives it.
    std::memcpy(&text, at, sizeof text);
    return text;
}

const uint16_t* TwRecordWText(_scriptinfo* si, void* record, const char* typeName, const char* member)
{
    void* at = TwRecordMember(si, record, typeName, member);
    if (!at) return nullptr;
    const uint16_t* text;
    std::memcpy(&text, at, sizeof text);
    return text;
}

uint32_t TwRecordWord(_scriptinfo* si, void* record, const char* typeName, const char* member)
{
    void* at = TwRecordMember(si, record, typeName, member);
    if (!at) return 0;
    uint32_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

void* TwRecordAddress(_scriptinfo* si, void* record, const char* typeName, const char* member)
{
    void* at = TwRecordMember(si, record, typeName, member);
    if (!at) return nullptr;
    void* address;
    std::memcpy(&address, at, sizeof address);
    return address;
}

namespace {

void dropMessage(_scriptinfo* si)
{
    if (si->message) {
        std::free(si->message);
        si->message = nullptr;
    }
}

} // namespace

void TwRunDeclaration(_scriptinfo* si, const char* text)
{
    (void)ScriptExecute(si, text);
    dropMessage(si);
}

void TwBindDeclaration(_scriptinfo* si, const char* prototype, void* address)
{
    TwBindConstant(si, prototype, reinterpret_cast<uintptr_t>(address));
}

void TwBindConstant(_scriptinfo* si, const char* prototype, uintptr_t value)
{
    // The prototype becomes part of the format text, so a percent sign in it would be taken as a
    // conversion.
    const std::string format = std::string("#global ") + prototype + " = " VM_SCRIPT_ADDR ";";
    (void)ScriptExecuteEx(si, format.c_str(), value);
    dropMessage(si);
}

void TwDeclareRecordAdder(const char* typeText, const char* prototype, void* adder)
{
    _scriptinfo si;
    std::memset(&si, 0, sizeof si);
    si.globalDefs = 1;
    TwRunDeclaration(&si, typeText);
    TwBindDeclaration(&si, prototype, adder);
}
