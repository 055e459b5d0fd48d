// The library's rules, as the tool applies them to what the database file
// holds: how a section name is listed, which section a lookup of a name
// reads, which module values are searched for, and how a Version text packs.
// The tool's reports rest on these. The rules themselves are the library's
// own (src/rules/rules.h, compiled into both); what stands here is their
// std::string form and the tool's own checks, each held to the library by a
// test (tests/tool/rules_test.cpp).
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

#include "quvdb32.h"
#include "rules/rules.h"

// What ModelName keeps of a name: the field less its NUL.
const size_t kModelNameBytes = MODEL_NAME_BYTES;

// The names the model list makes of one section name (TakeModelName):
// every ',' ends a name, and a ',' at the very end starts no other.
std::vector<std::string> WalkedNames(const std::string& section);
// One of those names as ModelName keeps it (CutModelName): whole when it
// fits, else its first kModelNameBytes bytes cut back to the last whole
// character.
std::string ListedName(const std::string& name);
// The models that the list shows for one section, in order.
std::vector<std::string> ListedNames(const std::string& section);

// Whether byte starts a double-byte character in the ANSI code page. The
// code page is asked once per run, for all 256 bytes at the first call:
// the platform's own test may look the code page up at every call.
bool IsLeadByte(BYTE byte);

// Names equal as the profile function matches section names: ASCII letters
// ignoring case, every other character exactly.
bool SameName(const std::string& a, const std::string& b);
// The name as SameName compares it: ASCII letters in lower case, a
// double-byte character whole. Two names are the same exactly when their
// folded names are equal, so a hash of them finds copies in one pass.
std::string FoldedName(const std::string& name);
// The section that a lookup of model reads: the first of sections (in file
// order) of the same name; npos when there is none.
size_t SectionReadBy(const std::vector<std::string>& sections, const std::string& model);

// Why a module value is no bare file name (IsBareFileName), and so never
// searched for ("holds a folder", ...); "" when it is one or is empty.
std::string NotBareReason(const std::string& value);

// The packed version of a Version text (the shared PackVersionText).
DWORD PackVersionText(const std::string& text);
// Four dotted groups of decimal digits, each 0 to 255, and nothing else:
// the text says the version that it packs to.
bool IsVersionText(const std::string& text);
