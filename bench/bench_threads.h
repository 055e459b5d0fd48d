// The thread scenario of the benchmark program (bench_threads.cpp).
#pragma once

// GetPrinterDB, and the platform calls it makes, on 1, 2, 4 and 8 threads
// at once (or on `threads` alone when it is above 0): calls per second and
// the growth against 1 thread, medians of `rounds` rounds. False when a
// call failed.
bool ThreadScaling(int rounds, int threads);
