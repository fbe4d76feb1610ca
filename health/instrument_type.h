// The instrument type that the host's installation records in the registry
// (HKEY_LOCAL_MACHINE\SOFTWARE\Brevant\InstrumentControl, value "InstrumentType"), as the three answers the
// alarm line's model code is built from. Answers: 1 not this model (or no type recorded), 2.. the model.
//
// Each answer is cached for the life of the process; nothing resets it. GetPalixType's cache can be
// switched off with the value "Cache InstrumentType" set to exactly "false": it then reads the registry at
// every call, until a read finds another text there.
//
// A key that cannot be opened throws std::runtime_error("Failed to open registry key") and caches nothing.
// Thread-safe: the caches are shared by all threads and engine objects and guarded by one lock.
#pragma once

namespace VTL {

// 2 for "ORVEN-K9", else 1.
int IsOrvenK9();
// 2 for "ORVEN-K7", else 1.
int IsOrvenK7();
// 2 "PALIX-M1", 3 "PALIX-M3", 4 "PALIX-G5", 5 "R5510", else 1.
int GetPalixType();

// Forgets every cached answer and switches GetPalixType's cache back on, as at process start (tests).
void ResetInstrumentTypeCaches();

}  // namespace VTL
