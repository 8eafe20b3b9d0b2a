#pragma once

#include <cstdint>

namespace brindle
{

/** A device whose blocks run on a clock of their own instead of the machine's: a simulated
    device, whose clock a test may move by hand, or a sound server's. Whoever watches such a device for blocks that
    stop coming measures the time on its clock (DeviceTypeAbilities::clockNowNs).

    Threading: any thread. */
struct OwnClockDevice
{
    virtual ~OwnClockDevice() = default;

    /** [any thread] The time on the device's clock, in ns. */
    virtual std::int64_t clockNowNs() const noexcept = 0;
};

} // namespace brindle
