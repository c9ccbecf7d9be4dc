// The viewer's conversion entry and its turn with "out.bmp". Compiled once
// for both viewers: whether the colour key is merged comes from the one
// variant file each program links (app/variant_keyed.cpp or
// app/variant_opaque.cpp).
#include "app/viewer.h"

#include "convert/pipeline.h"

// Set by ViewerMain from the command line before the window exists; kept
// beside the conversion that reads it, so that the tests of the conversion
// link without the window.
LPWSTR g_SourcePath = nullptr;

int ConvertTexture() {
    ConvertRequest request;
    request.input = g_SourcePath;
    request.opaque = !kViewerKeysColour;
    request.output = L"out.bmp";
    ConvertOutcome outcome;
    const ConvertResult result = RunConversion(request, &outcome);
    if (result == ConvertCannotOpen) MessageBoxW(nullptr, g_SourcePath, L"INVALID", MB_OK);
    return result == ConvertOk ? 0 : -1;
}

HANDLE TakeOutputTurn(DWORD milliseconds) {
    WCHAR name[64];
    if (!OutputTurnName(name, sizeof name / sizeof name[0])) return nullptr;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
    if (mutex == nullptr) return nullptr;
    // An abandoned mutex was held by a viewer that ended without giving it
    // back; the turn is ours all the same.
    const DWORD waited = WaitForSingleObject(mutex, milliseconds);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return mutex;
    CloseHandle(mutex);
    return nullptr;
}

void EndOutputTurn(HANDLE turn) {
    ReleaseMutex(turn);
    CloseHandle(turn);
}
