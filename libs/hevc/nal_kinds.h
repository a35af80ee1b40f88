// Classes of HEVC NAL unit types (nal_unit_type values) that the slice reader and the picture
// order resolver both test.
#pragma once

namespace strev::hevc {

// IRAP: BLA, IDR, CRA and the two reserved IRAP types (16 to 23).
inline bool isIRAP(unsigned kind) { return kind >= 16 && kind <= 23; }
inline bool isIDR(unsigned kind) { return kind == 19 || kind == 20; }
inline bool isRADL(unsigned kind) { return kind == 6 || kind == 7; }
inline bool isRASL(unsigned kind) { return kind == 8 || kind == 9; }
inline bool isTSA(unsigned kind) { return kind == 2 || kind == 3; }
inline bool isSTSA(unsigned kind) { return kind == 4 || kind == 5; }

}  // namespace strev::hevc
