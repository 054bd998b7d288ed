// The SQLite interface the module is written against: SQLite's own header
// where SQLite is linked in (the vlr tool), the extension header where the
// module is a shared object that SQLite loads, whose calls then go through
// the table of routines the loading SQLite hands over (extension.cpp).
#pragma once

#ifdef VLR_SQLITE_LOADABLE
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT3
#else
#include <sqlite3.h>
#endif
