// What the benchmark's phases share, on both builds: the fixtures' files
// below drive C: (under Wine the prefix's own C:, on the host the folder in
// QUVDB_HOST_ROOT; paths are given below C:, '\' separated, as in
// "windows\\quvdb.ini"), the clock, what a call costs and medians.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The path as this platform's own file functions take it.
std::string Native(const std::string &path);
// True when the folder is there afterwards.
bool MakeFolder(const std::string &path);
bool WriteBytes(const std::string &path, const void *bytes, size_t count);
void RemoveFile(const std::string &path);
// A write time of its own for each serial: Wine keeps a parsed INI file
// while its write time is unchanged.
void SetWriteTime(const std::string &path, int serial);
// The folder and everything below it.
void RemoveTree(const std::string &path);

// A steady clock, in milliseconds.
double Now();
double Median(std::vector<double> values);

// What a call costs, in milliseconds: CPU time on the host, elapsed time
// under Wine (bench_support.cpp says why).
double Cost();
// One figure that a target may be set for, as a line of its own:
// "figure NAME VALUE". scripts/bench holds them to the targets of
// bench/targets and leaves these lines out of what it shows.
void Figure(const std::string &name, double value);

// Runs the calls in turn, round after round, and gives each one's median
// cost in milliseconds.
std::vector<double> Interleaved(int rounds, const std::vector<std::function<void()>> &calls);
