#include "host/typenames.h"

#include "host/recordlayout.h"

const char* _drv_GetTypeName(int type) {
  switch (type) {
    case host::type::kByte: return "BYTE";
    case host::type::kShort: return "SHORT";
    case host::type::kUnsignedShort: return "USHORT";
    case host::type::kDate: return "DATE";
    case host::type::kTime: return "TIME";
    case host::type::kLong: return "LONG";
    case host::type::kUnsignedLong: return "ULONG";
    case host::type::kFloat: return "FLOAT";
    case host::type::kDouble: return "DOUBLE";
    case host::type::kDecimal: return "DECIMAL";
    case host::type::kString: return "STRING";
    case host::type::kCString: return "CSTRING";
    case host::type::kPString: return "PSTRING";
    case host::type::kMemoReference: return "MEMO";
    case host::type::kGroup: return "GROUP";
    case host::type::kBlobReference: return "BLOB";
    case host::type::kBoolean: return "BOOLEAN";
    default: return "";
  }
}
