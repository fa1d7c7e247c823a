// Which edition of the utility this build is. The build compiles the program's
// sources once per edition with VELQUARD_EDITION set to 65 or 62.
#pragma once

#ifndef VELQUARD_EDITION
#error "VELQUARD_EDITION must be 65 or 62"
#endif

namespace vq::edition {

inline constexpr int number = VELQUARD_EDITION;
inline constexpr bool is62 = (VELQUARD_EDITION == 62);

#if VELQUARD_EDITION == 62
inline constexpr const char title[] = "TESSARIN SPI Flash BIOS Update Utility v0.62";
#elif VELQUARD_EDITION == 65
inline constexpr const char title[] = "TESSARIN SPI Flash BIOS Update Utility v0.65";
#else
#error "VELQUARD_EDITION must be 65 or 62"
#endif

}  // namespace vq::edition
