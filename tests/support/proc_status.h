// This process's memory as the kernel reports it in /proc/self/status, for tests that limit
// their address space and benchmarks that measure peak memory.
#pragma once

#include <cstddef>
#include <string_view>

namespace tv::test {

// The value of a "Vm…:" line of /proc/self/status (in kB there) in bytes, 0 when absent.
size_t ProcStatusBytes(std::string_view field);

// The address space in use (VmSize), the peak resident memory (VmHWM) and the resident
// memory now (VmRSS).
inline size_t AddressSpaceBytes() { return ProcStatusBytes("VmSize"); }
inline size_t PeakResidentBytes() { return ProcStatusBytes("VmHWM"); }
inline size_t ResidentBytes() { return ProcStatusBytes("VmRSS"); }

}  // namespace tv::test
