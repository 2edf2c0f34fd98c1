// The batch, blacklist and parameter library: an outside component named by key "Driver32" of
// section "MPB" in "MERUPAGO.INI", loaded on the first use and held until PurseLibraryUnload
// (PP_iClose). This system calls only MPB_iReadParameter and MPB_iGetMode of it; the other
// sixteen functions are resolved and kept for the host's batch and blacklist work.
//
// Calling convention of the library's functions: __stdcall in the 32-bit Windows build
// (undecorated names), the C convention elsewhere.
#pragma once

#include <cstdint>

#include "platform/platform.h"

#if defined(_WIN32) && !defined(_WIN64)
#define TK_MPB_CALL __stdcall
#else
#define TK_MPB_CALL
#endif

// MPB_iReadParameter(type letter, record number, maximum length, buffer): 0 when the record is
// in the buffer (at most `maxLength` bytes, not necessarily terminated), anything else when not.
typedef int16_t(TK_MPB_CALL* PFN_MPB_iReadParameter)(char type, int16_t number, int16_t maxLength,
                                                     char* buffer);
// MPB_iGetMode(): 0 older record layouts; any other value the newer ones with currency codes.
typedef int16_t(TK_MPB_CALL* PFN_MPB_iGetMode)(void);

// The library's functions, in the order they are resolved.
enum MpbFunction : uint8_t {
    MPB_WRITE_PARAMETER,
    MPB_READ_PARAMETER,
    MPB_CLEAR_PARAMETERS,
    MPB_GET_MODE,
    MPB_READ_PARAM_OPER,
    MPB_CHANGE_PARAM_OPER,
    MPB_BLACKLIST_CLEAR,
    MPB_BLACKLIST_INSERT,
    MPB_BLACKLIST_REMOVE,
    MPB_BLACKLIST_SEARCH,
    MPB_BLACKLIST_INFO,
    MPB_BATCH_CLEAR,
    MPB_BATCH_STORE,
    MPB_BATCH_RETRIEVE,
    MPB_BATCH_INFO,
    MPB_BATCH_NEXT_TR_NO,
    MPB_BATCH_CLOSE,
    MPB_BATCH_OPEN,
    MPB_FUNCTION_COUNT
};

// The exported name of a library function ("MPB_iReadParameter"); null outside the table.
const char* PurseLibraryFunctionName(MpbFunction function);

// Loads the library when it is not loaded: reads "MPB"/"Driver32" of "MERUPAGO.INI" (260-byte
// buffer, default empty), loads the library of that name and resolves the eighteen names (a
// missing name is not an error). An empty name or a library that cannot be loaded leaves it
// unloaded, and the next use tries again. Returns true when the library is loaded.
bool PurseLibraryLoad();

// True while the library is loaded.
bool PurseLibraryLoaded();

// The entry point of a library function, loading the library first; null when the library is
// not available or lacks the function.
PlatProc PurseLibraryFunction(MpbFunction function);

// MPB_iReadParameter through the loader. Returns the library's result (0: the record is in the
// buffer), -211 (PP_ERR_NO_PURSE_LIBRARY) when the library is not available, -212
// (PP_ERR_NO_LIBRARY_FUNCTION) when it lacks the function.
int16_t MpbReadParameter(char type, int16_t number, int16_t maxLength, char* buffer);

// MPB_iGetMode through the loader: the library's result, or 0 when the library is not available
// or lacks the function.
int16_t MpbGetMode();

// Unloads the library when it is loaded (PP_iClose); the next use loads it again.
void PurseLibraryUnload();
