// The drive the `quvdb check` scenario runs over (check_tree.cpp), written
// by the host build of the benchmark program; scripts/bench times the tool.
#pragma once

// Writes below root, the host folder that stands for C:, a database of 2,000
// models and their modules, in the system directory and in a driver tree of
// 10,000 files, some models failing. Prints one line: the models, the files
// and folders of the tree, and how many models must fail. False (with a
// message) when a file cannot be written.
bool WriteCheckTree(const char *root);
