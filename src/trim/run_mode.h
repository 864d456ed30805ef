// RunMode: whether a run may change files. A dry run goes through the same
// trimming code as a real run and prints the same report, but creates,
// changes and removes no file and takes no lock: what a trimmer keeps is
// only counted, and the log is neither replaced nor is any work file made.
#pragma once

#include <cstdint>

namespace trim {

enum class RunMode : uint8_t { kReal, kDryRun };

}  // namespace trim
