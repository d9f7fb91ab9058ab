// Two cores for the render workers, as on a small laptop; inherited by every process started
// from here.
#pragma once

#include <sched.h>

inline void PinToTwoCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(0, &set);
  CPU_SET(1, &set);
  sched_setaffinity(0, sizeof(set), &set);
}
