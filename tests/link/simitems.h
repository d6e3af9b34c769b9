#pragma once

#include "link/protocol.h"
#include "tools/phonesim/phoneframes.h"

// The simulated phone's items as the link reads them: written by the simulator's coder into a
// payload and split by the link's, the way they travel on the line.
inline telmira::link::ItemList linkItems(const telmira::phonesim::ItemList& items) {
    return telmira::link::splitItems(telmira::phonesim::writeItems(items));
}
