#include "health/alarm_log.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "checks/registry_edit.h"
#include "common/contain.h"
#include "common/trace.h"
#include "health/instrument_type.h"
#include "health/ms_health.h"
#include "host/services.h"
#include "host/trace.h"
#include "host/translation.h"
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/named_mutex.h"
#include "common/path.h"
#include "platform/registry.h"
#include "health/health_owner.h"

namespace VTL {

const char kTelvoAlarmMutexName[] = "STROVATELVOALARMLOG";
const char kAlarmLogKey[] = "Software\\Strova\\Instruments";
const char kAlarmLogValue[] = "AlarmLogFile";
const char kDefaultAlarmLogPath[] = "C:/Program Files/Strova Instruments/Log/alarm.txt";

namespace {

constexpr std::uint32_t kMutexWaitMs = 5000;
constexpr platform::REGSAM kAccess = 0x2001F;

const char kExceptionTrace[] = "CMSHealth::Exception occurred creating Telvo alarm file";

void TraceProblem(const std::string& text)
{
    if (GlobalTraceOn(2)) TraceString(text);
}

// As a "%s" argument would give it: up to the first zero byte.
std::string AsText(const std::string& s) { return std::string(s.c_str()); }

// The file was written in text mode on the original platform: every line feed reached the file as a
// carriage return and a line feed. The service expects those bytes on every platform.
std::string TextModeBytes(const std::string& line)
{
    std::string out;
    out.reserve(line.size() + 8);
    for (char c : line) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// False (and traced) when the computer's name is not available.
bool SystemName(std::string& name)
{
    if (CMSDefinitions::IsFerrantSystem() != 0) {
        name = FerrantConnection::System();
        return true;
    }
    name = platform::GetEnv().ComputerName();
    return !name.empty();
}

// The alarm file's path from the registry; a missing value is set to the default path, which is used.
std::string AlarmLogPath()
{
    CRegistryEdit registry;
    if (!registry.Open(platform::kRootLocalMachine, kAlarmLogKey, kAccess))
        throw std::runtime_error("Failed to open registry key");
    std::string path;
    if (!registry.ReadValue(kAlarmLogValue, path)) {
        if (!registry.WriteValue(kAlarmLogValue, kDefaultAlarmLogPath))
            throw std::runtime_error("Failed to write default value to registry");
        path = kDefaultAlarmLogPath;
    }
    return path;
}

// Creates the folder of the file, only its last level. True when it exists afterwards (or existed). A
// folder with no place on this machine (a drive the drive map does not name) is never made: it would land,
// as a relative path, wherever the process happens to run.
bool MakeAlarmFolder(const std::string& path)
{
    // The folder is the path without its file-name part, separator kept.
    const std::string fileName = FileNamePart(path);
    platform::Env& fs = platform::GetEnv();
    std::string folder;
    if (!fs.NativePath(path.substr(0, path.size() - fileName.size()), folder)) return false;
    if (fs.MakeDirectory(folder)) return true;
    platform::FileStatus status;
    return fs.Stat(folder, status);  // it was there already
}

std::string SerialNumber()
{
    std::string serial;
    if (!CTargetRegistryClient::Instance(true, false, false).GetEntry("Instrument:Serial Number", serial))
        serial.clear();
    return serial;
}

std::string AlarmMessage(const std::string& translationId, const TrevoltTranslator* english)
{
    std::string message = english ? AsText(english->Message(translationId.c_str())) : std::string();
    for (char& c : message)
        if (c == '\n') c = '-';
    return message;
}

void AppendAlarmLine(const std::string& translationId, const std::string& alarmType,
                     const TrevoltTranslator* english)
{
    const std::unique_ptr<platform::NamedMutex> mutex = platform::GetEnv().OpenNamedMutex(kTelvoAlarmMutexName);
    platform::AutoLock lock(*mutex, kMutexWaitMs);

    std::string system;
    if (!SystemName(system)) {
        TraceProblem("CMSHealth::TriggerTelvoAlarm:Can't get system name.");
        return;
    }
    const std::string path = AlarmLogPath();
    if (!MakeAlarmFolder(path)) {
        TraceProblem("CMSHealth::Can't create Telvo alarm directory.");
        return;
    }
    const std::string stamp = FormatTelvoAlarmTimeStamp(platform::GetEnv().GetClock().Now());
    const std::string serial = SerialNumber();
    const std::string message = AlarmMessage(translationId, english);
    const std::string model = TelvoAlarmModelCode();

    const std::string line = "\n" + stamp + " (" + AsText(system) + ") (" + model + "#" + AsText(serial) +
                             ") [" + AsText(alarmType) + "] [Service] " + message;
    // One write to a file opened for appending: the line lands whole, whoever else writes the file.
    if (!platform::GetEnv().AppendFile(platform::GetEnv().NativePathOf(path), TextModeBytes(line)))
        TraceProblem(std::string(kExceptionTrace) + ".");
}

}  // namespace

std::string FormatTelvoAlarmTimeStamp(std::time_t now)
{
    std::tm local{};
    if (!platform::GetEnv().LocalTime(now, local)) throw std::runtime_error("Failed to read the local time");
    const long offset = platform::GetEnv().UtcOffsetSeconds(now);
    const long magnitude = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%d-%.02d-%.02dT%.02d:%.02d:%.02d%s%.02d:%.02d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  offset < 0 ? "-" : "+", static_cast<int>(magnitude / 3600),
                  static_cast<int>((magnitude % 3600) / 60));
    return text;
}

std::string TelvoAlarmModelCode()
{
    if (IsOrvenK9() == 2) return "ORVEN-K9";
    if (IsOrvenK7() == 2) return "ORVEN-K7";
    switch (GetPalixType()) {
    case 2: return "PALIX-M1";
    case 3: return "PALIX-M3";
    case 4: return "PALIX-G5";
    case 5: return "R5510";
    default: return "Unknown";
    }
}

void WriteTelvoAlarm(const std::string& translationId, const std::string& alarmType,
                     const TrevoltTranslator* english)
{
    ContainExceptions(kExceptionTrace, [&] { AppendAlarmLine(translationId, alarmType, english); });
}

void CMSHealth::TriggerTelvoAlarm(const std::string& translationId, const std::string& telvoAlarmType)
{
    WriteTelvoAlarm(translationId, telvoAlarmType, m_owner->GetEnglishTranslator());
}

}  // namespace VTL
