// Time readings that seed the provider client's handle, its challenge and the trace's time
// line: whole seconds of the time of day, and ten times those seconds.
#include <sys/time.h>

#include "osa/osa_runtime.h"

uint32_t OSA_TimeStampFromSeconds(int64_t t, uint32_t* seconds, uint32_t* tenfold) {
  uint64_t wide = static_cast<uint64_t>(t);
  *seconds = static_cast<uint32_t>(wide);
  *tenfold = static_cast<uint32_t>(wide * 10u);
  return *seconds;
}

uint32_t OSA_GetTimeStamp(uint32_t* seconds, uint32_t* tenfold) {
  timeval now{};
  gettimeofday(&now, nullptr);
  return OSA_TimeStampFromSeconds(now.tv_sec, seconds, tenfold);
}

int64_t OSA_GetSeconds() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return now.tv_sec;
}
