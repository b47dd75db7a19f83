#pragma once

namespace zelminor {

enum class Network { Superclix, Adcell };

}  // namespace zelminor
