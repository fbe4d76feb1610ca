/*
 * Passes or fails a check by following the current type of analysis to its method file, and that
 * file to its date record. Apply sets the record keys for the type before anything is read,
 * because the readers get them through Keys(). Each path goes through CheckMethodFile, where the
 * host may refuse it, to EvaluateFile, which returns the stored result unless SomethingChanged
 * reports a change. Tune files (.ipr) add a polarity step that calibration files (.cal) lack, and
 * both share the same age test. One object remembers one file time, path and result.
 */
#include "checks/file_check.h"

#include <cctype>
#include <limits>

#include "common/trace.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "common/path.h"
#include "common/text.h"

namespace VTL {

namespace {

const char kCalibration[] = "INSTRUMENT_CALIBRATION";
const char kResolution[] = "INSTRUMENT_RESOLUTION";
const char kSampleTune[] = "SAMPLE_TUNE";

ParameterModes CurrentParamMode(ParameterModes otherwise)
{
    const CMSApp* app = GetApplicationObject();
    return app ? app->GetCurrentParamMode() : otherwise;
}

// Whole days from `then` to now, truncated toward zero, held within 32 bits (a file system may report
// any modification time at all).
std::int32_t AgeInDays(std::int64_t then)
{
    const std::int64_t now = static_cast<std::int64_t>(platform::GetEnv().GetClock().Now());
    // Half the 64-bit range on either side keeps now - then from overflowing; beyond it the age
    // saturates by direction, a future time to the minimum. Within it, 129600 s gives 1 day and a
    // time 43200 s ahead gives 0.
    const std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 2;
    if (then < -limit || then > limit || now < -limit || now > limit)
        return then > now ? std::numeric_limits<std::int32_t>::min() : std::numeric_limits<std::int32_t>::max();
    const std::int64_t days = (now - then) / 86400;
    if (days > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (days < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(days);
}

}  // namespace

FileCheck::FileCheck(const std::string& type, const std::string& option, bool checkExpiry)
    : m_type(type), m_option(option), m_checkExpiry(checkExpiry), m_paramMode(CurrentParamMode(0))
{
}

RecordKeys FileCheck::Keys() const { return RecordKeys{m_timeKey, m_dateKey, m_autoTuneKey}; }

std::string FileCheck::Subject() const { return "file " + m_type + " " + m_option; }

bool FileCheck::Apply()
{
    // ApplyTestToDays would let a missing test pass, so it has to fail here, before any file is
    // looked up.
    if (!GetTest()) {
        VTL_TRACE(3, "No test assoiciated with this file check %s", m_type.c_str());
        return false;
    }
    if (m_type == kResolution) {
        m_autoTuneKey = "InstrumentAutoTuned";
        m_dateKey = "InstrumentTuneDate";
        m_timeKey = "InstrumentTuneTime";
        return CheckResolution();
    }
    if (m_type == kCalibration) {
        m_dateKey = "Date";
        m_timeKey = "Time";
        const std::string analysis = ReadAnalysisType();
        // With no type of analysis there is no method file to judge, and the check passes.
        if (analysis.empty()) return true;
        return CheckMethodFile(ReadMethodFile(analysis, "Calibration Method"), FILE_KIND_CALIBRATION);
    }
    if (m_type == kSampleTune) {
        m_autoTuneKey = "SourceAutoTuned";
        m_dateKey = "SourceTuneDate";
        m_timeKey = "SourceTuneTime";
        const std::string analysis = ReadAnalysisType();
        if (analysis.empty()) return true;
        return CheckMethodFile(ReadMethodFile(analysis, "Sample Tune Method"), FILE_KIND_TUNE);
    }
    return false;
}

bool FileCheck::CheckResolution()
{
    const std::string analysis = ReadAnalysisType();
    if (analysis.empty()) return true;
    const bool positiveWanted = m_option == "Pos" || m_option == "PosNeg";
    const bool negativeWanted = m_option == "Neg" || m_option == "PosNeg";
    bool positive = false;
    bool negative = false;
    // Both wanted files are evaluated before the results are combined, so for PosNeg the negative
    // file is looked at even when the positive one passed. The two calls share the remembered
    // time, path and result.
    if (positiveWanted)
        positive = CheckMethodFile(ReadMethodFile(analysis, "Positive Resolution Method"), FILE_KIND_TUNE);
    if (negativeWanted)
        negative = CheckMethodFile(ReadMethodFile(analysis, "Negative Resolution Method"), FILE_KIND_TUNE);
    if (m_option == "Pos") return positive;
    if (m_option == "Neg") return negative;
    if (m_option == "PosNeg") return positive || negative;
    return false;
}

bool FileCheck::CheckMethodFile(const std::string& path, int kind)
{
    // Noted before the host is asked, so a refused path is noted too.
    NoteValue(path);
    const CMSApp* app = GetApplicationObject();
    if (!app) return false;
    if (!app->AcceptFile(path.c_str(), kind, 0)) {
        // Forget the file, so that the next evaluation reads it again.
        m_fileTime = 0;
        m_fileTimeNanoseconds = 0;
        // An empty path makes SomethingChanged report a change even if the next file's
        // modification time is really 0.
        m_filePath.clear();
        return false;
    }
    return EvaluateFile(path);
}

bool FileCheck::SomethingChanged(const std::string& path)
{
    // The cheap detectors first; the first change stops the rest, whose stored values catch up later.
    const ParameterModes mode = CurrentParamMode(m_paramMode);
    // With no application, CurrentParamMode hands back the stored mode, so a missing host never
    // counts as a change.
    if (mode != m_paramMode) {
        m_paramMode = mode;
        return true;
    }
    platform::FileStatus status;
    // A file without a status is reported as changed and nothing is stored, so the reader decides
    // rather than an old result.
    if (!platform::GetEnv().Stat(platform::GetEnv().NativePathOf(path), status)) return true;
    if (status.mtimeSeconds != m_fileTime || status.mtimeNanoseconds != m_fileTimeNanoseconds) {
        m_fileTime = status.mtimeSeconds;
        m_fileTimeNanoseconds = status.mtimeNanoseconds;
        return true;
    }
    // The file's own age crossing the test's limit changes the result without the file changing.
    const bool passes = ApplyTestToDays(AgeInDays(status.mtimeSeconds));
    // m_expired makes each crossing count once. With a limit of 7 days, the first look at 8 days
    // sets it and reports a change; the next look falls through to the path. This runs even when
    // expiry is not checked.
    if (!passes && !m_expired) {
        m_expired = true;
        return true;
    }
    if (passes && m_expired) {
        m_expired = false;
        return true;
    }
    // The path is stored only once the earlier detectors are quiet. A new check on a passing file
    // therefore reads it twice, first for the time and then for the path, and uses the stored
    // result from the third look.
    if (!m_filePath.empty() && m_filePath == path) return false;
    m_filePath = path;
    return true;
}

bool FileCheck::EvaluateFile(const std::string& path)
{
    if (!SomethingChanged(path)) return m_lastResult;

    const std::string extension = AsciiLower(SplitPath(path).extension);
    bool readOk = false;
    bool result = false;
    if (extension == ".cal") {
        std::string record;
        readOk = ReadCalibrationRecord(path, Keys(), record);
        // An empty calibration record passes whatever readOk says, whereas a tune file without a
        // wanted record fails.
        if (record.empty()) {
            m_lastResult = true;
            return true;
        }
        result = !m_checkExpiry || RecordAgePasses(path, record);
    } else if (extension == ".ipr") {
        result = EvaluateTuneFile(path, readOk);
    } else {
        VTL_TRACE(3, "Don't recognise filetype of file %s", path.c_str());
        m_lastResult = false;
        return false;
    }
    m_lastResult = result && readOk;
    return m_lastResult;
}

// The polarity step of tune files. `readOk` is the success of the last record read.
bool FileCheck::EvaluateTuneFile(const std::string& path, bool& readOk)
{
    const bool pos = m_option == "Pos";
    const bool neg = m_option == "Neg";
    const bool posNeg = m_option == "PosNeg";
    const RecordKeys keys = Keys();
    std::string positive;
    std::string negative;
    readOk = false;  // nothing read yet: an option outside the three reads nothing and fails
    if (pos || posNeg) {
        readOk = ReadTuneRecord(path, keys, positive, true);
        if (positive.empty()) {
            if (pos) return false;
            // PosNeg needs only one of the two records, so the negative is tried before giving up.
            readOk = ReadTuneRecord(path, keys, negative, false);
            if (negative.empty()) return false;
        }
    }
    if (neg) {
        readOk = ReadTuneRecord(path, keys, negative, false);
        if (negative.empty()) return false;
    }
    // An unknown option also returns true here, but readOk is still false and EvaluateFile turns
    // the result into a failure.
    if (!m_checkExpiry) return true;
    if (pos) return RecordAgePasses(path, positive);
    if (neg) return RecordAgePasses(path, negative);
    if (posNeg) {
        // The negative record has not been read yet if the positive one was found, so it is read
        // here. Either record young enough for the test is sufficient.
        negative.clear();
        readOk = ReadTuneRecord(path, keys, negative, false);
        return RecordAgePasses(path, negative) || RecordAgePasses(path, positive);
    }
    readOk = false;
    return false;
}

bool FileCheck::RecordAgePasses(const std::string& path, const std::string& record) const
{
    // Says which record of which file the age came from, so a person can see why a file check fails.
    std::time_t when = 0;
    if (!ParseRecordTime(record, when)) {
        VTL_TRACE(3, "Record for file check %s in %s is %s , it has no date, state: %s", m_type.c_str(), path.c_str(),
                  record.c_str(), "Error");
        return false;
    }
    const std::int32_t days = AgeInDays(static_cast<std::int64_t>(when));
    const bool passes = ApplyTestToDays(days);
    const TestPtr& test = GetTest();
    VTL_TRACE(3, "Record for file check %s in %s is %s , %d days old, test: %s, state: %s", m_type.c_str(),
              path.c_str(), record.c_str(), static_cast<int>(days), test ? test->Describe().c_str() : "none",
              StateText(passes));
    return passes;
}

bool FileCheck::ApplyTestToDays(std::int32_t days) const
{
    const TestPtr& test = GetTest();
    if (!test) return true;
    // A test that yields no result for the number counts as passed.
    return ApplyToNumber(*test, static_cast<double>(days), days).value_or(true);
}

}  // namespace VTL
