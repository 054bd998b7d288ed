#include "host/typenames.h"

#include "host/recordlayout.h"

const char* _drv_GetTypeName(int type) {
  switch (type) {
    case host_type::kByte: return "BYTE";
    case host_type::kShort: return "SHORT";
    case host_type::kUnsignedShort: return "USHORT";
    case host_type::kDate: return "DATE";
    case host_type::kTime: return "TIME";
    case host_type::kLong: return "LONG";
    case host_type::kUnsignedLong: return "ULONG";
    case host_type::kFloat: return "FLOAT";
    case host_type::kDouble: return "DOUBLE";
    case host_type::kDecimal: return "DECIMAL";
    case host_type::kString: return "STRING";
    case host_type::kCString: return "CSTRING";
    case host_type::kPString: return "PSTRING";
    case host_type::kMemoReference: return "MEMO";
    case host_type::kGroup: return "GROUP";
    case host_type::kBlobReference: return "BLOB";
    case host_type::kBoolean: return "BOOLEAN";
    default: return "";
  }
}
