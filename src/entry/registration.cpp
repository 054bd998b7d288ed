// The registration record and the lists it points to.
#include <array>

#include "entry/driver.h"

namespace {

constexpr std::array<std::uint8_t, 1 + 73 + 1 + 17> kLists = {
    73,
    1, 4, 2, 5, 3, 6, 52, 14, 7, 8, 9, 10, 11, 12, 57, 13, 29, 15, 16, 17, 72, 86, 18, 19, 20,
    21, 22, 23, 24, 65, 25, 26, 27, 28, 61, 62, 31, 30, 54, 32, 33, 66, 67, 36, 37, 38, 63, 64,
    40, 60, 41, 42, 43, 44, 47, 45, 46, 71, 85, 48, 49, 56, 50, 58, 34, 75, 76, 77, 78, 79, 98,
    99, 102,
    17,
    1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 18, 19, 20, 21, 27, 22, 24,
};
static_assert(kLists[1 + 73] == 17, "the type list follows the 73 operation codes");

// 15000 is the largest record length attach accepts. The descriptor sizes
// below are those of the 32-bit layouts, as the record states them.
constexpr std::uint16_t kMaxRecord = 15000;

}  // namespace

vlr::DriverRegistration VLR_DrvReg = {
    "VELLANOR",
    "HSTVLRX.DLL",
    "Vellanor file driver, by its developers",
    "Vellanor (VLR)",
    &VELLANOR,
    0x03BDEFBFu,
    0,
    {kMaxRecord, kMaxRecord - 1, kMaxRecord, kMaxRecord, 0, kMaxRecord - 1, 0, kMaxRecord, 0},
    0x00FFF004u,
    {250, 250},
    0,
    50,
    45,
    45,
    232,
    {},
    kLists.data(),
    "HSTVLRSX.DLL",
    0,
    {},
};

namespace vlr {

const std::uint8_t* supported_operations() { return kLists.data(); }
const std::uint8_t* supported_types() { return kLists.data() + 1 + kLists[0]; }

}  // namespace vlr
