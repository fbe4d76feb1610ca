// The calibration and tune file reader: finds the current type of analysis and the method files' paths
// in the registry, reads the date-and-time record of a tune (".ipr") or calibration (".cal") file, and
// turns a record ("06/25/11::14:30", month/day/two-digit year::hour:minute) into a point in time.
// Nothing here judges a record; the file check does.
//
// Files are read whole through platform::GetEnv() (paths of the original platform go through the
// drive map). Lines end at LF; a CR before it is dropped, every other byte is kept as it is.
// Thread-safe: no state of its own.
#pragma once

#include <ctime>
#include <string>

#include "host/application.h"

namespace VTL {

// The key names of one kind of record (the file check's type chooses them).
struct RecordKeys {
    std::string timeKey;
    std::string dateKey;
    std::string autoTuneKey;  // empty for calibration records, which then treats every line as one
};

// "Software\Brevant\Trevolt\Configuration", followed by the current role number under the light
// security scheme. Below HKEY_LOCAL_MACHINE.
std::string MethodFilesKeyPath();

// The "Type of analysis" value; empty when missing or unreadable.
// Throws std::runtime_error("Failed to open registry key") when the key can be neither opened nor created.
std::string ReadAnalysisType();
// The path of the method file `methodName` ("Calibration Method", ...) of `analysisType`; empty when
// missing or unreadable. Throws as ReadAnalysisType.
std::string ReadMethodFile(const std::string& analysisType, const std::string& methodName);

// Reads the record of the section that starts at the line `sectionStart` and ends before the line
// `sectionEnd` (empty: at the end of the file). True means `record` holds the record, or is empty when
// the file says it was not auto-tuned. False means no usable record was found; `record` may then hold
// a partial text. "Can't open %s" is traced when the file cannot be read.
bool ReadFileRecord(const std::string& path, const std::string& sectionStart, const std::string& sectionEnd,
                    const std::string& separator, const RecordKeys& keys, std::string& record);
// The "[DateTime]" section, "=" separated.
bool ReadCalibrationRecord(const std::string& path, const RecordKeys& keys, std::string& record);
// The section of the host's current parameter mode and the polarity, "," separated.
bool ReadTuneRecord(const std::string& path, const RecordKeys& keys, std::string& record, bool positive);
// The markers of a tune file's section; a mode outside the known ones gives an empty start (the first
// empty line) and no end.
void TuneSectionMarkers(ParameterModes mode, bool positive, std::string& start, std::string& end);

// The record's local date and time, seconds 0. False when the record does not hold the five numbers of
// "%d/%d/%d::%d:%d" (month, day, year, hour, minute), when one lies outside the calendar (month 1-12,
// day 1-31, hour 0-23, minute 0-59, year 1900-3000 after the two-digit rule: below 80 is 20xx, else
// 19xx), or when local time cannot represent it. Such a record has no point in time.
bool ParseRecordTime(const std::string& record, std::time_t& when);

}  // namespace VTL
