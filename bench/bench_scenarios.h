// The scenarios of the benchmark program, one file each; bench_main.cpp
// runs them by name.
#pragma once

// The five exports' peak resident memory after the first and after many
// calls (bench_memory.cpp).
void Memory();
// EnumPrinterModel against one read of the section list and EnumPrinterDB
// against the reads a copy must make, at 1,000, 10,000 and 20,000 models
// (bench_enumeration.cpp).
void Enumerations(int rounds);
// One enumeration of each kind at one size, for counting instructions.
void EnumerationOnce(int models);
// The lookups against a bare walk of the driver tree and in FindFirstFileA
// calls, from 1,000 to 50,000 files (bench_lookup.cpp).
void Lookups(int rounds);
// GetPrinterDB, and the platform calls it makes, on 1, 2, 4 and 8 threads
// at once (or on `threads` alone when it is above 0): calls per second and
// the growth against 1 thread, medians of `rounds` rounds. False when a
// call failed (bench_threads.cpp).
bool ThreadScaling(int rounds, int threads);
