// Helpers shared by the declaration routines and the registry natives.
#pragma once

#include <cstdint>

#include "scriptengine.h"

class TwPlugModule;

// True while the script runs under a plug-in-load kernel call; module receives the declaring
// module (may be null when the call carries none).
bool TwPlugLoadCheck(_scriptinfo* si, TwPlugModule** module);

// Writes a 32-bit integer result.
inline void TwSetResultInt(_myretval* rv, int32_t value)
{
    if (rv && rv->value) *static_cast<int32_t*>(rv->value) = value;
}

// The bytes of a record argument: natives receive the value slot of a structure, which holds
// the address of the record's block.
void* TwRecordBytes(void* slot);

// Members of a script record (given by its value slot), found by name in the record's type;
// 0 when the type lacks them.
void* TwRecordMember(_scriptinfo* si, void* record, const char* typeName, const char* member);
const char* TwRecordText(_scriptinfo* si, void* record, const char* typeName, const char* member);
const uint16_t* TwRecordWText(_scriptinfo* si, void* record, const char* typeName, const char* member);
uint32_t TwRecordWord(_scriptinfo* si, void* record, const char* typeName, const char* member);
void* TwRecordAddress(_scriptinfo* si, void* record, const char* typeName, const char* member);

// Runs one declaration text unchanged; the result is not looked at.
void TwRunDeclaration(_scriptinfo* si, const char* text);
// Binds "#global <prototype> = 0x<address>;".
void TwBindDeclaration(_scriptinfo* si, const char* prototype, void* address);
// Binds a constant: "#global <prototype> = 0x<value>;".
void TwBindConstant(_scriptinfo* si, const char* prototype, uintptr_t value);
// Runs a record type's declaration text and binds the native that adds such records, on a
// scriptinfo of global definitions made for the purpose.
void TwDeclareRecordAdder(const char* typeText, const char* prototype, void* adder);
