// What the platform files of the support give the common one, and the
// other way round. Not for tests.
#pragma once

#include <string>
#include <vector>

// Platform part: makes one folder at a Windows path whose parent exists;
// a folder already there is left as it is.
void MakeOneFolder(const std::string &path);

// Common part: where the path's separators stand, by character of the ANSI
// code page (a trail byte 0x5C is no backslash).
std::vector<size_t> SeparatorsOf(const std::string &path);
// Every folder of a Windows path ("C:\a\b" makes C:\a and C:\a\b).
void MakeFolders(const std::string &path);
// The folder a Windows path is in (before its last separator).
std::string ParentFolder(const std::string &path);
