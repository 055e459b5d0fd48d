// What the two platform files of the support give the common one, and the
// other way round. Not for tests.
#pragma once

#include <string>

// Platform part: makes one folder at a Windows path whose parent exists;
// a folder already there is left as it is.
void MakeOneFolder(const std::string &path);

// Common part: every folder of a Windows path ("C:\a\b" makes C:\a and C:\a\b).
void MakeFolders(const std::string &path);
// The folder a Windows path is in.
std::string ParentFolder(const std::string &path);
