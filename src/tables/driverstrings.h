// Driver strings: texts a program sends the driver to read or change one of
// its settings, each answered with a text. Five are understood, tried in
// this order, the first that matches wins:
//
//   a text holding "TCF"        the transaction control file name ("TCF=name" sets it)
//   "FULLBUILD" at the start    the table's full-build option ("FULLBUILD=ON" sets it)
//   "FLAGS" at the start        the table's flags value ("FLAGS=n" sets it)
//   a text holding "PNM="       the table name after the text that follows
//   a text holding "PNMQ="      every table name, into the program's queue
//
// "FULLBUILD" and "FLAGS" match in any case, the others exactly. Any other
// text is answered with an empty text and changes nothing. The text
// "REGISTER" is the entry's own.
#pragma once

#include <string>
#include <string_view>

#include "host/driverblocks.h"
#include "host/hosterror.h"

namespace vlr::tables {

// Answers the driver string for the file of block; answer is empty unless
// the setting gives one. "PNMQ=" with a number that names no live queue of
// the host's is refused with kAccessDenied and nothing is written.
[[nodiscard]] host::HostError answer_driver_string(host::OpenTable& block, std::string_view text,
                                                   std::string& answer);

}  // namespace vlr::tables
