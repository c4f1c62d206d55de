// How long a thread that has just handled a request watches for the next
// before it sleeps. Waking a sleeping thread costs tens of microseconds on
// a virtual machine (an idle vCPU is woken through the hypervisor), about
// as much as a whole local read; a request that follows closely, or the
// answer to one just sent, is taken without that while the thread watches.
#pragma once

#include <chrono>

namespace orvane::bridge {

inline constexpr std::chrono::microseconds kWatchWindow{500};

}  // namespace orvane::bridge
