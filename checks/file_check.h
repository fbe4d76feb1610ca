// FileCheck: watches the instrument's last sample tune, resolution tune or calibration. It finds the
// method file of the current type of analysis in the registry, asks the host whether that file is
// acceptable, reads the file's date-and-time record (checks/method_file_reader.h) and, when asked to
// check expiry, hands the record's age in whole days to its test.
//
// Reading a file is slow, so the check keeps its last result and reads the file again only when the
// host's parameter mode, the file's modification time, the expiry state of the file's own age or the
// file's path changed since the last look. The registry and the host's acceptance are asked every time.
//
// Apply lets std::runtime_error("Failed to open registry key") pass when the method files' key can be
// neither opened nor created; the caller that applies the item contains it. Nothing else is thrown.
// Not thread-safe: a check is applied by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "checks/method_file_reader.h"
#include "host/application.h"
#include "model/check.h"

namespace VTL {

class FileCheck : public Check {
public:
    // type: "SAMPLE_TUNE", "INSTRUMENT_CALIBRATION" or "INSTRUMENT_RESOLUTION"; option: "Pos", "Neg" or
    // "PosNeg" (polarity of tune records). Reads the host's current parameter mode.
    FileCheck(const std::string& type, const std::string& option, bool checkExpiry);

    bool Apply() override;
    std::string Subject() const override;

private:
    bool CheckResolution();
    bool CheckMethodFile(const std::string& path, int kind);
    bool EvaluateFile(const std::string& path);
    bool SomethingChanged(const std::string& path);
    bool EvaluateTuneFile(const std::string& path, bool& readOk);
    bool ApplyTestToDays(std::int32_t days) const;
    // The test on the age of a record; a record with no point in time fails.
    // Traces the record, its age and the result at level 3.
    bool RecordAgePasses(const std::string& path, const std::string& record) const;
    RecordKeys Keys() const;

    std::string m_type;
    std::string m_option;
    bool m_checkExpiry;
    bool m_lastResult = true;
    bool m_expired = false;
    ParameterModes m_paramMode = 0;
    // Modification time at the last look, to the nanosecond so that two saves within one second are
    // told apart; both 0 until a file was looked at, and after the host refused one.
    std::int64_t m_fileTime = 0;
    long m_fileTimeNanoseconds = 0;
    std::string m_dateKey;
    std::string m_timeKey;
    std::string m_autoTuneKey;
    std::string m_filePath;
};

}  // namespace VTL
