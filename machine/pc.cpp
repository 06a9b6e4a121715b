#include "machine/pc.h"

namespace machine {

Pc::Pc(const PcOptions& pcOptions) : options(pcOptions) {}

Pc::~Pc() = default;

}  // namespace machine
