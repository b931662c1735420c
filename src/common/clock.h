// The wall clock, injectable so that tests can stand at any instant.
#pragma once

#include <cstdint>
#include <string>

#include "common/time.h"

namespace quorvel {

class Clock {
  public:
    virtual ~Clock() = default;
    virtual UtcTime now_utc() = 0;
};

// The clock every caller reads; the system clock unless a test installed another.
Clock& clock();
// Installs a clock (nullptr restores the system clock). Not owned.
void set_clock(Clock* clock);

// Current instant, whole Unix seconds, and as stored RFC 3339 text ("+00:00").
UtcTime now_utc();
int64_t unix_now();
// Whole seconds and milliseconds since the Unix epoch; 0 for a clock set before 1970.
uint64_t unix_seconds_now();
uint64_t unix_ms_now();
// Milliseconds since the Unix epoch, signed: for arithmetic on instants.
int64_t unix_now_ms();
std::string now_rfc3339();

// Local date and time now; a local time that cannot be represented is fatal.
LocalDateTime local_now();
// Today's local calendar date as "%Y-%m-%d".
std::string today_ymd();

}  // namespace quorvel
