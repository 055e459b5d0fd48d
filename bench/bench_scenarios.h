// The scenarios of the benchmark program, one file each; bench_main.cpp
// runs them by name.
#pragma once

// The five exports' peak resident memory after the first and after many
// calls (bench_memory.cpp).
void Memory();
// EnumPrinterDB and EnumPrinterModel against the profile reads they must
// make, from 10 to 5,000 models (bench_enumeration.cpp).
void Enumerations(int rounds);
// One enumeration of each kind at one size, for counting instructions.
void EnumerationOnce(int models);
// GetResDLLName and GetPrinterDB against a bare walk of the driver tree,
// from 1,000 to 50,000 files (bench_lookup.cpp).
void Lookups(int rounds);
// GetPrinterDB, and the platform calls it makes, on 1, 2, 4 and 8 threads
// at once (or on `threads` alone when it is above 0): calls per second and
// the growth against 1 thread, medians of `rounds` rounds. False when a
// call failed (bench_threads.cpp).
bool ThreadScaling(int rounds, int threads);
