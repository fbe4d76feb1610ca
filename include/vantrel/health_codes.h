// The codes by which the engine tells a host its state, named once for the engine, the host and the
// command: the LED indicator codes the state observers receive, the ids of the status values every
// reaction writes into the host's status library, and the translation ids the engine publishes itself.
//
// The values are the ones hosts and stored settings already hold: they never change.
#pragma once

#include <cstdint>

namespace VTL {

// Indicator codes given to the state observers while an item is the failing one (0 while healthy).
constexpr std::uint32_t LED_SYSTEM_ERROR = 2;
constexpr std::uint32_t LED_SYSTEM_SETTLING = 0x80;
constexpr std::uint32_t LED_SYSTEM_FAIL = 8;

// The status values written by every reaction, in the order they are written.
enum StatusId : int {
    kStatusHealthy = 94,                    // 1 while healthy, else 0
    kStatusMessage = 95,                    // the English message of the current failure (text)
    kStatusAdvice = 96,                     // the English advice of the current failure (text)
    kStatusSupportMenu = 97,                // 1 when the failure offers the support menu
    kStatusSampleListErrorAction = 98,      // the failure's sample-list error action
    kStatusSampleListStartErrorAction = 99, // the failure's sample-list start error action
    kStatusSampleListShutdown = 100,        // 1 when that action shuts the sample list down
};
constexpr int kFirstStatusId = kStatusHealthy;
constexpr int kLastStatusId = kStatusSampleListShutdown;
// The status values that hold text; the others hold numbers.
constexpr bool IsTextStatus(int id) { return id == kStatusMessage || id == kStatusAdvice; }

// Published while the configuration cannot be found or loaded.
constexpr char kInvalidConfigurationTranslationId[] = "tInvalidConfigurationFile";
// Published from the health object's creation until the first state.
constexpr char kInitialisingTranslationId[] = "tTrevoltInitialising";

}  // namespace VTL
