// The host application object (`CMSApp`): ion source and parameter modes, file acceptance and the two
// repairs. It is absent outside a running host; callers then skip what needs it. A host installs it once
// with SetApplicationObject; its queries are called on whichever engine thread applies an item.
#pragma once

namespace VTL {

enum InstrumentIonMode : int { ES_MODE = 0, APCI_MODE = 1, APPI_MODE = 10, NANO_FLOW_MODE = 12 };

// 0 when no dual ion mode is in use.
enum MultipleIonMode : int { NO_DUAL_MODE = 0, DUAL_ESCI = 1, DUAL_APPI = 2 };

// The host's parameter modes; only their numbers matter (they choose the sections of tune files).
typedef int ParameterModes;

enum AcceptedFileKind { FILE_KIND_TUNE = 1, FILE_KIND_CALIBRATION = 2 };

class CMSApp {
public:
    virtual ~CMSApp() = default;
    virtual MultipleIonMode GetMultipleIonMode() const = 0;
    virtual ParameterModes GetCurrentParamMode() const = 0;
    virtual InstrumentIonMode GetCurrentIonMode() const = 0;
    virtual bool IsNanoFlow() const = 0;
    // Whether the host accepts the file for the diagnostics; kind is an AcceptedFileKind, reserved is 0.
    virtual bool AcceptFile(const char* path, int kind, int reserved) const = 0;
    virtual void FixOperate() = 0;
    virtual void FixGas() = 0;
};

void SetApplicationObject(CMSApp* app);
// The running application's object, or nullptr.
CMSApp* GetApplicationObject();

}  // namespace VTL
