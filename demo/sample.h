// The sample data file of the demo: two tables, PEOPLE (with a text memo, a
// BLOB and keys unique, with duplicates, case-insensitive and descending)
// and CITIES, written through the driver's entry as a host program would.
#pragma once

#include <string>

#include "program/declare.h"

namespace demo {

// Creates the file (replacing one already there) and answers 0, or the
// host error of the first operation that failed.
int make_sample_file(const std::string& path);

// The declaration of the PEOPLE table of the sample file at path: ID,
// NAME, CITY and BORN; keys BY_ID, BY_CITY, BY_NAME and BY_BORN; memos
// NOTES and PHOTO.
program::FileDeclaration people_declaration(const std::string& path);

}  // namespace demo
