#include "config/purse_library.h"

#include "config/config.h"
#include "config/trace.h"
#include "tornikel.h"

namespace {

enum : uint32_t { DRIVER32_MAX = 259 };  // the longest library name MERUPAGO.INI may give

const char* const kFunctionNames[MPB_FUNCTION_COUNT] = {
    "MPB_iWriteParameter",  "MPB_iReadParameter",   "MPB_iClearParameters", "MPB_iGetMode",
    "MPB_iReadParamOper",   "MPB_iChangeParamOper", "MPB_iBlackListClear",  "MPB_iBlackListInsert",
    "MPB_iBlackListRemove", "MPB_iBlackListSearch", "MPB_iBlackListInfo",   "MPB_iBatchClear",
    "MPB_iBatchStore",      "MPB_iBatchRetrieve",   "MPB_iBatchInfo",       "MPB_iBatchNextTrNo",
    "MPB_iBatchClose",      "MPB_iBatchOpen",
};

// The library while it is loaded; any of its entry points may be missing.
struct PurseLibraryState {
    PlatLibrary module;
    PlatProc apfn[MPB_FUNCTION_COUNT];
};

PurseLibraryState s_library = {};

}  // namespace

const char* PurseLibraryFunctionName(MpbFunction function) {
    return function < MPB_FUNCTION_COUNT ? kFunctionNames[function] : nullptr;
}

bool PurseLibraryLoad() {
    if (s_library.module != nullptr) return true;
    // Read with room for more than the 259 characters a name may have: a cut name would load
    // another library, so a name that does not fit is not loaded at all.
    char name[DRIVER32_MAX + 3];
    const uint32_t n = PlatIniGetString("MPB", "Driver32", "", name, sizeof name, "MERUPAGO.INI");
    if (n > DRIVER32_MAX) {
        char text[64];
        ConfigTooLongText("MPB", "Driver32", text, sizeof text);
        TraceLine(text);
        return false;
    }
    if (name[0] == '\0') return false;
    PlatLibrary module = PlatLibLoad(name);
    if (module == nullptr) return false;
    s_library.module = module;
    for (int i = 0; i < MPB_FUNCTION_COUNT; ++i) {
        s_library.apfn[i] = PlatLibSymbol(module, kFunctionNames[i]);
    }
    return true;
}

bool PurseLibraryLoaded() {
    return s_library.module != nullptr;
}

PlatProc PurseLibraryFunction(MpbFunction function) {
    if (function >= MPB_FUNCTION_COUNT || !PurseLibraryLoad()) return nullptr;
    return s_library.apfn[function];
}

int16_t MpbReadParameter(char type, int16_t number, int16_t maxLength, char* buffer) {
    if (!PurseLibraryLoad()) return PP_ERR_NO_PURSE_LIBRARY;
    auto read = reinterpret_cast<PFN_MPB_iReadParameter>(s_library.apfn[MPB_READ_PARAMETER]);
    if (read == nullptr) return PP_ERR_NO_LIBRARY_FUNCTION;
    return read(type, number, maxLength, buffer);
}

int16_t MpbGetMode() {
    auto getMode = reinterpret_cast<PFN_MPB_iGetMode>(PurseLibraryFunction(MPB_GET_MODE));
    return getMode != nullptr ? getMode() : 0;
}

void PurseLibraryUnload() {
    if (s_library.module != nullptr) PlatLibFree(s_library.module);
    s_library = PurseLibraryState{};
}
