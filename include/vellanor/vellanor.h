// The Vellanor library: data files of many tables, read and written through
// the driver. Include this one header; docs/api.md tells how to use it.
#pragma once

#include "vellanor/error.h"
#include "vellanor/file.h"
#include "vellanor/layout.h"
#include "vellanor/record.h"
#include "vellanor/schema.h"
#include "vellanor/table.h"
#include "vellanor/transaction.h"
#include "vellanor/value.h"
