#pragma once

#include <functional>

namespace vornex {

// Runs `work` on a thread of its own while this thread watches for a stop signal, so that a signal
// during a long step (a run's set-up, a replay's runs) is noticed at once: `stop` is then called
// here, once, and `work` is to end soon after. What `work` raises is raised here once it ended.
void RunStoppable(const std::function<void()>& work, const std::function<void()>& stop);

} // namespace vornex
