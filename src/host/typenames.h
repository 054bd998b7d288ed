// The host's names of its data types, as a program reads them back.
#pragma once

// "LONG" for type 6; an empty text for a code that is no type of the host's.
const char* _drv_GetTypeName(int type);
