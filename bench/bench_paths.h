// The fixtures' folders and database, below drive C: ('\' separated, as
// bench_support's file helpers and the tree writer take them). The driver
// directory is the one of the process's width, as the spooler reports it.
#pragma once

const char *const kSystem = "windows\\system32";
const char *const kDriverDir = sizeof(void *) == 8 ? "windows\\system32\\spool\\drivers\\x64"
                                                   : "windows\\system32\\spool\\drivers\\w32x86";
const char *const kDatabase = "windows\\quvdb.ini";
