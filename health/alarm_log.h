// The shared alarm log: one line per raised Telvo alarm, for the maker's remote-monitoring service, which
// collects the file from every program on the computer that raises such alarms. CMSHealth::TriggerTelvoAlarm
// (defined with this file) writes the line of the current failure through WriteTelvoAlarm.
//
// The line, byte for byte as the service reads it:
//   CR LF <yyyy-mm-ddThh:mm:ss+hh:mm> (<system>) (<model>#<serial>) [<alarm type>] [Service] <message>
// Every writer holds the named mutex "STROVATELVOALARMLOG" (at most 5000 ms of wait) while it appends,
// and each line is appended with one write, so lines never tear or interleave. See docs/alarm-log.md.
//
// Thread-safe: any number of threads and processes may write at once.
#pragma once

#include <ctime>
#include <string>

namespace VTL {

class TrevoltTranslator;

extern const char kTelvoAlarmMutexName[];   // "STROVATELVOALARMLOG"
extern const char kAlarmLogKey[];           // "Software\Strova\Instruments" under HKEY_LOCAL_MACHINE
extern const char kAlarmLogValue[];         // "AlarmLogFile"
extern const char kDefaultAlarmLogPath[];   // "C:/Program Files/Strova Instruments/Log/alarm.txt"

// Appends the alarm line of `translationId` (its English message from `english`) with `alarmType`. Never
// throws: every failure is traced at global level 2 and writes no line.
void WriteTelvoAlarm(const std::string& translationId, const std::string& alarmType,
                     const TrevoltTranslator* english);

// Local date and time at `now` with the exact offset of local time from UTC at that moment, summer time
// and half-hour zones included: "2012-03-03T09:15:00-05:00".
std::string FormatTelvoAlarmTimeStamp(std::time_t now);

// The instrument model code of the alarm line: "ORVEN-K9", "ORVEN-K7", "PALIX-M1", "PALIX-M3", "PALIX-G5",
// "R5510" or "Unknown". Throws std::runtime_error when the instrument type key cannot be opened.
std::string TelvoAlarmModelCode();

}  // namespace VTL
