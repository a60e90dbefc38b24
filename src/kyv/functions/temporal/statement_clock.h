// The statement clock: one "now" per thread and statement, so that every reading of
// the current time within a statement agrees.
#pragma once

#include <cstdint>

#include "kyv/value/temporal.h"

namespace kyv {

// A UTC instant: the calendar date, seconds since midnight and nanoseconds.
struct StatementInstant {
  CivilDate date;
  TimeOfDay time;
};

// The calling thread's current instant: read from the system clock at the first call
// after the clock was cleared, then the same value until the next clearing.
StatementInstant statement_now();

// Empties the calling thread's clock; the statement driver calls this at the start of
// every query statement.
void clear_statement_clock();

// Fixes the calling thread's clock to `at` until the next clearing (tests use it to get
// a known "now").
void set_statement_clock(const StatementInstant& at);

}  // namespace kyv
