#include "platform/runningmark.h"

namespace RunningMark {

void set() { }

} // namespace RunningMark
