// The fixtures' folders and database, below drive C: ('\' separated, as
// bench_support's file helpers and the tree writer take them). The driver
// directory is the one of the build's width, as the spooler reports it to
// such a process (the width table, cmake/width.cmake, names its folder).
#pragma once

#include "quvdb_width.h"

const char *const kSystem = "windows\\system32";
const char *const kDriverDir = "windows\\system32\\spool\\drivers\\" QUVDB_DRIVER_FOLDER;
const char *const kDatabase = "windows\\quvdb.ini";
