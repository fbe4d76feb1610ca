// The engine's status snapshot as the status endpoint serves it: the Prometheus text exposition format
// (version 0.0.4) for /metrics, and JSON for /status. Pure functions of the snapshot; thread-safe.
#pragma once

#include <string>

#include "vantrel/status.h"

namespace VTL {
namespace cli {

// Every metric the endpoint serves; docs/fleet.md lists them.
std::string MetricsText(const StatusSnapshot& snapshot);
// The snapshot as one JSON object (docs/cli.md shows its shape).
std::string StatusJson(const StatusSnapshot& snapshot);
// An ISO 8601 UTC time with milliseconds, "2026-12-24T21:50:01.123Z".
std::string UtcTime(long long unixMilliseconds);

}  // namespace cli
}  // namespace VTL
